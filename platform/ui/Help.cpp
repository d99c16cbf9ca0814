/*
 * Turns a help file name and an optional topic into the path of an existing HTML page and hands
 * that page to the desktop's opener. HtmlHelpA splits the request into file and topic,
 * FindHelpPage tries candidate folders in order and returns the first regular file, and only then
 * is the opener run. Failure at any stage travels back as an empty string or false and ends as a
 * null handle.
 */
#include "platform/ui/Help.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/ui/Shell.h"
#include "platform/ui/ShellInternal.h"

namespace platform::ui {

namespace {

// Only the address matters: it gives callers without a window a non-null result.
char no_window_tag;

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Lower(std::string text) {
  // Changes ASCII letters only, whatever the locale, and keeps the length, so offsets into the
  // result also fit the original text.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return text;
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string program(path, static_cast<size_t>(n));
  return program.substr(0, program.rfind('/'));
}

// A topic names a page inside the help's folder: no way out of it.
bool IsSafeTopic(const std::string& topic) {
  if (topic.empty() || topic[0] == '/' || topic.find('\\') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = topic.find('/', start);
    std::string part =
        topic.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty part also rejects "a//b" and a trailing slash as in "a/".
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

namespace detail {

std::string FindHelpPage(const std::string& file, const std::string& topic) {
  std::string host = HostPath(file);
  if (host.empty()) return "";
  std::string clean_topic = topic;
  while (!clean_topic.empty() && clean_topic[0] == '/') clean_topic.erase(0, 1);
  if (!clean_topic.empty() && !IsSafeTopic(clean_topic)) return "";
  size_t slash = host.rfind('/');
  std::string folder = slash == std::string::npos ? "" : host.substr(0, slash);
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  std::string base = name;
  // "VRN.CHM" has 7 characters, so the compare starts at 3 and leaves "VRN"; a bare ".chm" keeps
  // its name.
  if (Lower(base).size() > 4 && Lower(base).compare(base.size() - 4, 4, ".chm") == 0)
    base = base.substr(0, base.size() - 4);
  std::vector<std::string> places;
  if (slash != std::string::npos) {
    // An empty folder here means the only slash was the leading one, so the file sits in the root.
    places.push_back(folder.empty() ? "/" : folder);
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) places.push_back(cwd);
    std::string program = ProgramFolder();
    if (!program.empty()) {
      places.push_back(program);
      places.push_back(program + "/help");
    }
    const char* named = std::getenv(kHelpFolderVariable);
    if (named && *named) places.push_back(named);
  }
  for (const std::string& place : places) {
    for (const std::string& stem : {base, Lower(base)}) {
      std::string pages = place + "/" + stem;
      std::string page = pages + "/" + (clean_topic.empty() ? "index.html" : clean_topic);
      if (IsFile(page)) return page;
      if (clean_topic.empty() && IsFile(pages + ".html")) return pages + ".html";
    }
  }
  return "";
}

}  // namespace detail

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  if (command != HH_DISPLAY_TOPIC && command != HH_DISPLAY_TOC) return nullptr;
  if (!file || !*file) return nullptr;
  std::string text = file;
  std::string topic;
  size_t separator = text.find("::");
  if (separator != std::string::npos) {
    topic = text.substr(separator + 2);
    text = text.substr(0, separator);
  }
  // A topic after "::" wins over data; "VRN.CHM::" leaves it empty, so data is still used.
  if (data != 0 && topic.empty()) topic = reinterpret_cast<const char*>(data);
  std::string page = detail::FindHelpPage(text, topic);
  if (page.empty()) return nullptr;
  std::string argument;
  if (detail::CheckOpenTarget(page, &argument) != kShellExecuteOk || !detail::RunOpener(argument))
    return nullptr;
  return caller ? caller : reinterpret_cast<HWND>(&no_window_tag);
}

}  // namespace platform::ui
