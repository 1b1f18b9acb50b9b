// Configuration files: the search path, finding a file, and reading the INI-like main file.
#pragma once

#include <string>
#include <vector>

#include "ConfigMap.h"

// Candidate paths of a configuration type ("ZkConfig", "ZkExposure", "ZkBSLMode") in search order;
// empty for an unknown type.
std::vector<std::string> GetConfigFileCandidates(std::string configType);
// The first candidate that is an existing regular file; empty, after an error line naming them all, when none is.
std::string FindConfigFile(const std::vector<std::string>& candidates);
// The same without the line, for an optional file.
std::string FirstRegularFile(const std::vector<std::string>& candidates);
// The folder of the process's executable file.
std::string GetExecutableDirectory();
// Adds the entries of the file to `config`; 0, or -1 when the file is missing or cannot be opened.
int LoadConfigFile(const std::string& path, ConfigMap& config);
// The pieces of `text` between delimiters; a trailing delimiter adds no empty piece.
std::vector<std::string> SplitString(std::string text, char delimiter);
