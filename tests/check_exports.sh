#!/usr/bin/env bash
# The SDK's dynamic symbol table holds its exported functions and nothing of the libraries it uses.
set -euo pipefail
library=$1
symbols=$(nm -D --defined-only --demangle "$library" | awk '$2 != "A" { $1 = ""; $2 = ""; sub(/^  /, ""); sub(/@.*$/, ""); print }')
echo "$symbols"
for required in 'HelloZelkorSDK()' 'ZkSetLogLevel(ZK_LOG_LEVEL)' 'ZkSetLogFile(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)' \
                'ZkSetLogCallback(void (*)(ZK_LOG_LEVEL, char const*, void*), void*)' 'ZkClearLogCallback()'; do
  grep -qxF "$required" <<<"$symbols" || { echo "missing export: $required"; exit 1; }
done
if grep -vE '^(Zk[A-Za-z0-9]*|HelloZelkorSDK)\(' <<<"$symbols"; then
  echo "symbols above are exported but are not SDK functions"
  exit 1
fi
if grep -iE 'spdlog|fmt::|winsim' <<<"$symbols"; then
  echo "symbols above leak a dependency"
  exit 1
fi
