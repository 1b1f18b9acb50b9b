#!/usr/bin/env bash
# Every include of the SDK, winsim, the plug-ins and the sample hosts follows an allowed edge between their folders.
set -euo pipefail
cd "$1"

# The folders checked, the more specific first: a file belongs to the first that holds it.
rooms="sdk/include sdk/exports sdk/core sdk/families sdk/firmware sdk/platform
       winsim/include/winsim winsim/include winsim/src winsim/worldfile winsim/devices winsim/tests
       plugins/zelkorsdk_plugin/tests plugins/zelkorsdk_plugin plugins/reelcap_plugin/tests plugins/reelcap_plugin apps"

# The include paths, searched after the including file's own folder. A name found under several of them must be
# allowed under each, so a header shadowed by another folder's header of the same name fails too.
roots=$(echo sdk sdk/include winsim/include winsim/devices winsim/devices/*/ winsim/src/*/ winsim/worldfile winsim/tests \
             plugins/*/include plugins/zelkorsdk_plugin testsupport/include)

# Allowed edges, "from to" a line; includes within a folder are always allowed. Deleting a line forbids an edge.
allowed="
sdk/exports sdk/core
sdk/exports sdk/families
sdk/exports sdk/firmware
sdk/exports sdk/include
sdk/exports winsim/include
sdk/core sdk/families
sdk/core sdk/platform
sdk/core sdk/include
sdk/core winsim/include
sdk/families sdk/core
sdk/families sdk/firmware
sdk/families sdk/include
sdk/families winsim/include
sdk/firmware sdk/core
sdk/firmware sdk/families
sdk/firmware sdk/platform
sdk/firmware sdk/include
sdk/firmware winsim/include
sdk/platform sdk/core
sdk/platform sdk/include
sdk/platform winsim/include
winsim/include/winsim winsim/include
winsim/src winsim/include
winsim/src winsim/include/winsim
winsim/src winsim/devices
winsim/src winsim/worldfile
winsim/devices winsim/include
winsim/devices winsim/include/winsim
winsim/devices winsim/worldfile
winsim/worldfile winsim/include
winsim/worldfile winsim/include/winsim
winsim/tests winsim/include
winsim/tests winsim/include/winsim
winsim/tests winsim/devices
winsim/tests winsim/src
plugins/zelkorsdk_plugin sdk/include
plugins/zelkorsdk_plugin winsim/include
plugins/zelkorsdk_plugin/tests plugins/zelkorsdk_plugin
plugins/zelkorsdk_plugin/tests sdk/include
plugins/zelkorsdk_plugin/tests winsim/include
plugins/zelkorsdk_plugin/tests winsim/include/winsim
plugins/reelcap_plugin sdk/include
plugins/reelcap_plugin winsim/include
plugins/reelcap_plugin/tests plugins/reelcap_plugin
plugins/reelcap_plugin/tests sdk/include
plugins/reelcap_plugin/tests winsim/include/winsim
apps plugins/zelkorsdk_plugin
apps plugins/reelcap_plugin
apps sdk/include
apps winsim/include/winsim
"

# The lines "file:line:name" of every include, then the known files, each as "=path".
{
  grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' --include='*.h' --include='*.cpp' \
    --include='*.in' sdk winsim plugins apps | sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]/:/; s/[">]$//'
  find sdk winsim plugins apps testsupport -type f | sed 's/^/=/'
} | awk -v rooms="$rooms" -v roots="$roots" -v allowed="$allowed" '
  function normal(path,   parts, n, i, out, k) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == ".." && k > 0) { k--; continue }
      out[++k] = parts[i]
    }
    path = out[1]
    for (i = 2; i <= k; i++) path = path "/" out[i]
    return path
  }
  function room(path,   i) {
    for (i = 1; i <= nrooms; i++) if (index(path, roomlist[i] "/") == 1) return roomlist[i]
    return ""
  }
  function check(file, line, name, target,   from, to) {
    from = room(file)
    to = room(target)
    if (to == "" || from == to) return
    edges++
    if (!((from " " to) in allow)) {
      printf "%s:%s: %s: %s may not include %s\n", file, line, name, from, to
      failed = 1
    }
  }
  BEGIN {
    nrooms = split(rooms, roomlist, /[[:space:]]+/)
    nroots = split(roots, rootlist, /[[:space:]]+/)
    n = split(allowed, edgelist, "\n")
    for (i = 1; i <= n; i++) if (edgelist[i] != "" && edgelist[i] !~ /^#/) allow[edgelist[i]] = 1
  }
  /^=/ { known[substr($0, 2)] = 1; next }
  { includes[++nincludes] = $0 }
  END {
    for (i = 1; i <= nincludes; i++) {
      split(includes[i], field, ":")
      if (room(field[1]) == "") {
        printf "%s: in none of the folders checked\n", field[1]
        failed = 1
        continue
      }
      dir = field[1]; sub(/\/[^\/]*$/, "", dir)
      beside = normal(dir "/" field[3])
      if (beside in known) { check(field[1], field[2], field[3], beside); continue }
      for (r = 1; r <= nroots; r++) {
        target = normal(rootlist[r] "/" field[3])
        if (target in known) check(field[1], field[2], field[3], target)
      }
    }
    if (nincludes == 0) { print "no includes found"; exit 1 }
    print edges " includes across folders checked"
    exit failed
  }'
