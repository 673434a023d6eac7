// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <boost/filesystem/operations.hpp>

namespace keyinfo::testing {

namespace fs = boost::filesystem;

// Ties a randomly named folder to an object's life and offers helpers to write, read and list
// files in it.
TempDir::TempDir() : path_(fs::temp_directory_path() / fs::unique_path("keyinfo-test-%%%%-%%%%-%%%%")) {
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // Taking the error code keeps remove_all from throwing filesystem errors out of the destructor.
  boost::system::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  // A stream that failed to open equals the end iterator at once, which gives the empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace keyinfo::testing
