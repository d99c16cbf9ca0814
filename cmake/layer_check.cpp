// vantrel-layer-check ROOT LAYERS: fails when a file includes a header of a
// library that the declared dependencies of its own target do not allow.
//
// LAYERS is the table that vantrel_layers (cmake/Vantrel.cmake) writes: one
// line per target, "name<TAB>sources<TAB>dependencies". A target owns the
// folders of its sources (a folder named with a trailing '/' when it has
// none); a file belongs to the targets that compile it, a header to the
// targets that own its folder. An include "a/b/C.h" (from ROOT, or from
// the including file's folder) is allowed when both files are in one
// folder, when the header's folder has no owner, or when one of the header's
// owners is one of the file's targets or among their dependencies, direct
// or through others. Two targets that depend on each other are refused too.
// Every refusal is printed; the exit code is 1 when there is one, 2 when the
// table cannot be read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

struct Table {
  std::map<std::string, std::set<std::string>> deps;         // target -> direct dependencies
  std::map<std::string, std::set<std::string>> file_owners;  // source -> targets
  std::map<std::string, std::set<std::string>> folder_owners;

  // The target and every target it depends on, directly or not.
  std::set<std::string> Closure(const std::string& target) const {
    std::set<std::string> seen{target};
    std::vector<std::string> open{target};
    while (!open.empty()) {
      const std::string next = open.back();
      open.pop_back();
      auto it = deps.find(next);
      if (it == deps.end()) continue;
      for (const std::string& dep : it->second) {
        if (seen.insert(dep).second) open.push_back(dep);
      }
    }
    return seen;
  }
};

bool ReadTable(const std::string& path, Table& table) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    if (fields.size() != 3 || fields[0].empty()) continue;
    const std::string& target = fields[0];
    table.deps[target];
    for (const std::string& dep : Split(fields[2], ';')) table.deps[target].insert(dep);
    for (const std::string& source : Split(fields[1], ';')) {
      if (source.back() == '/') {
        table.folder_owners[source.substr(0, source.size() - 1)].insert(target);
      } else {
        table.file_owners[source].insert(target);
        table.folder_owners[FolderOf(source)].insert(target);
      }
    }
  }
  return true;
}

bool IsCode(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantrel-layer-check ROOT LAYERS\n");
    return 2;
  }
  const fs::path root = argv[1];
  Table table;
  if (!ReadTable(argv[2], table)) {
    std::fprintf(stderr, "vantrel-layer-check: cannot read %s\n", argv[2]);
    return 2;
  }
  std::map<std::string, std::set<std::string>> closures;
  for (const auto& [target, deps] : table.deps) closures[target] = table.Closure(target);

  int refused = 0;
  // The dependencies themselves have no cycle.
  for (const auto& [target, deps] : table.deps) {
    for (const std::string& dep : deps) {
      if (dep != target && closures[dep].count(target) != 0) {
        std::fprintf(stderr, "%s and %s depend on each other\n", target.c_str(), dep.c_str());
        ++refused;
      }
    }
  }
  for (const auto& [folder, owners] : table.folder_owners) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / folder, error)) {
      if (!entry.is_regular_file() || !IsCode(entry.path())) continue;
      const std::string file = folder + "/" + entry.path().filename().string();
      auto own = table.file_owners.find(file);
      const std::set<std::string>& targets = own != table.file_owners.end() ? own->second : owners;
      std::set<std::string> allowed;
      for (const std::string& target : targets) {
        allowed.insert(closures[target].begin(), closures[target].end());
      }
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
        const size_t open = line.find('"', hash);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::string header;
        if (fs::exists(root / name)) {
          header = name;
        } else if (fs::exists(root / folder / name)) {
          header = folder + "/" + name;
        } else {
          continue;  // generated, or not this project's
        }
        const std::string header_folder = FolderOf(fs::path(header).lexically_normal().string());
        if (header_folder == folder) continue;
        auto found = table.folder_owners.find(header_folder);
        if (found == table.folder_owners.end()) continue;
        bool ok = false;
        for (const std::string& owner : found->second) ok = ok || allowed.count(owner) != 0;
        if (ok) continue;
        std::string from, to;
        for (const std::string& target : targets) from += (from.empty() ? "" : ", ") + target;
        for (const std::string& owner : found->second) to += (to.empty() ? "" : ", ") + owner;
        std::fprintf(stderr, "%s:%d: includes %s, but %s declares no dependency on %s\n",
                     file.c_str(), number, name.c_str(), from.c_str(), to.c_str());
        ++refused;
      }
    }
  }
  if (refused != 0) {
    std::fprintf(stderr, "vantrel-layer-check: %d include(s) outside the declared dependencies\n",
                 refused);
    return 1;
  }
  return 0;
}
