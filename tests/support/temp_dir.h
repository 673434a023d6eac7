// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace keyinfo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  boost::filesystem::path path_;
};

// The whole content of a file, empty when it cannot be read.
std::string readFile(const boost::filesystem::path& path);
void writeFile(const boost::filesystem::path& path, const std::string& content);

// The names of what a folder holds, sorted.
std::vector<std::string> filesIn(const boost::filesystem::path& folder);

}  // namespace keyinfo::testing
