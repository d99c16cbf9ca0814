// The shell: "open" through a recording stand-in for xdg-open, the shell
// folders, shortcuts as desktop entries and program groups.
#include "platform/ui/Shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "platform/testing/TempRoot.h"
#include "platform/ui/Kernel.h"
#include "platform/ui/tests/support/RecordingOpener.h"

namespace platform::ui {
namespace {

// A file that cannot be opened reads as an empty string, so a missing desktop entry shows up later
// as a failed check of its text, not here.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the whole text is on disk
// before the next line of a test runs.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ShellExecuteA returns a number dressed as a handle: above 32 means success, and a refusal is one
// of the small SE_ERR_ codes. Going through intptr_t keeps the cast from pointer to INT legal.
INT ResultOf(HINSTANCE result) { return static_cast<INT>(reinterpret_cast<intptr_t>(result)); }

// Sets an environment variable for one test and puts it back afterwards.
class ScopedVariable {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object. The value is copied
  // into the environment by setenv.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    // A variable that was unset and one that was set to an empty string are different states; had_
    // keeps them apart so that the destructor can unset the first and restore the second.
    had_ = old != nullptr;
    // The old value is copied at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Objects that set the same variable must end in the reverse order of their making, which scopes
  // and class members give by themselves.
  ~ScopedVariable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class ShellExecuteTest : public ::testing::Test {
 protected:
  TempRoot root_;
  // Built from root_'s path, so root_ has to stay declared above it; members are initialised in
  // the order of declaration.
  testing::RecordingOpener opener_{root_.path()};
};

TEST_F(ShellExecuteTest, OpensWebAddressesAndExistingFilesWithOneArgument) {
  std::string document = root_.path() + "/read me.txt";
  WriteFile(document, "hello");
  mkdir((root_.path() + "/a folder").c_str(), 0700);
  struct Case {
    const char* operation;
    std::string text;
    std::string argument;
  };
  // Each row pairs what the caller passes with the single argument the opener must receive. Web
  // addresses arrive unchanged, even with "HTTPS" in capitals, and a null operation counts as
  // "open".
  const std::vector<Case> cases = {
      {"open", "https://www.example.com/vantrel/", "https://www.example.com/vantrel/"},
      {nullptr, "http://example.com/a?b=1&c=2#top", "http://example.com/a?b=1&c=2#top"},
      {"OPEN", "HTTPS://example.com", "HTTPS://example.com"},
      {"open", document, document},
      {"open", root_.path() + "/a folder", root_.path() + "/a folder"},
      // A system path: backslashes and a drive letter map under the root.
      {"open", "C:\\docs\\license.doc", root_.path() + "/drive_c/docs/license.doc"},
  };
  // mkdir makes one level at a time, so drive_c comes before docs. All this must exist before the
  // loop, since a missing file is refused with SE_ERR_FNF.
  mkdir((root_.path() + "/drive_c").c_str(), 0700);
  mkdir((root_.path() + "/drive_c/docs").c_str(), 0700);
  WriteFile(root_.path() + "/drive_c/docs/license.doc", "licence");
  // A multiset compares the calls without regard to the order in which they were recorded, while
  // still noticing a call that came twice or not at all.
  std::multiset<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_GT(ResultOf(ShellExecuteA(nullptr, c.operation, c.text.c_str(), nullptr, nullptr, 1)),
              32);
    expected.insert(c.argument);
  }
  // The recorded calls are waited for before the list is read; the assertion ends the test here if
  // they do not all come.
  ASSERT_TRUE(opener_.WaitForCalls(cases.size()));
  std::multiset<std::string> seen;
  for (const auto& call : opener_.Calls()) {
    // Exactly one argument proves that "read me.txt" and "a folder" were not split at their
    // blanks. It is an ASSERT because call[0] is read next.
    ASSERT_EQ(call.size(), 1u);
    seen.insert(call[0]);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(ShellExecuteTest, RefusesEverythingElseWithoutRunningTheOpener) {
  struct Case {
    const char* operation;
    const char* text;
    const char* parameters;
    INT error;
  };
  // The table below keeps only the c_str() pointer of this string, so the string must stay alive
  // and unchanged until the loop is done.
  std::string missing = root_.path() + "/missing.txt";
  // The error tells the kind of refusal. Other schemes, leading dashes, malformed addresses and
  // addresses with blanks, quotes or shell characters give access denied. Text that is taken for a
  // file name and does not exist gives not found, as "$(reboot)" does. /dev/null exists but is
  // denied all the same. A good address with another operation or with parameters gives
  // SE_ERR_NOASSOC.
  const std::vector<Case> cases = {
      {"open", "file:///etc/passwd", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "javascript:alert(1)", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "ftp://example.com/", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "mailto:someone@example.com", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "-x", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "--help", nullptr, SE_ERR_ACCESSDENIED},
      {"open", missing.c_str(), nullptr, SE_ERR_FNF},
      {"open", "", nullptr, SE_ERR_FNF},
      {"open", nullptr, nullptr, SE_ERR_FNF},
      {"open", "https://example.com/ ; reboot", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "https://example.com/`reboot`", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "https://example.com/a|b", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "https://example.com/\"x\"", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "https://example.com/\nsecond", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "https:", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "https://", nullptr, SE_ERR_ACCESSDENIED},
      {"open", "$(reboot)", nullptr, SE_ERR_FNF},
      {"open", "readme.txt; rm -rf ~", nullptr, SE_ERR_FNF},
      {"open", "/dev/null", nullptr, SE_ERR_ACCESSDENIED},
      {"print", "https://example.com/", nullptr, SE_ERR_NOASSOC},
      {"open", "https://example.com/", "--new-window", SE_ERR_NOASSOC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ResultOf(ShellExecuteA(nullptr, c.operation, c.text, c.parameters, nullptr, 1)),
              c.error);
  }
  // The refusals are made before anything starts; one good call afterwards
  // shows that the stand-in works and was run exactly once.
  ASSERT_GT(ResultOf(ShellExecuteA(nullptr, "open", "https://example.com/", nullptr, nullptr, 1)),
            32);
  ASSERT_TRUE(opener_.WaitForCalls(1));
  // The list is copied once, so that the count and the content checked below belong to the same
  // moment.
  auto calls = opener_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{"https://example.com/"});
}

TEST_F(ShellExecuteTest, AnOpenerThatCannotStartIsAnError) {
  // The address itself is acceptable, so the error can come only from starting the opener. The
  // local object is destroyed before the fixture's members, so the previous value of the variable
  // is back before opener_ is torn down.
  ScopedVariable opener(kOpenerVariable, root_.path() + "/no-such-opener");
  EXPECT_EQ(ResultOf(ShellExecuteA(nullptr, "open", "https://example.com/", nullptr, nullptr, 1)),
            SE_ERR_OOM);
}

// ---------------------------------------------------------------------------

class ShellFolderTest : public ::testing::Test {
 protected:
  // Declared first because the three variables below build their values from its path; it is also
  // destroyed last, after the environment has been restored.
  TempRoot root_;
  ScopedVariable home_{"HOME", root_.path() + "/home"};
  ScopedVariable data_{"XDG_DATA_HOME", root_.path() + "/home/data"};
  ScopedVariable config_{"XDG_CONFIG_HOME", root_.path() + "/home/config"};
};

TEST_F(ShellFolderTest, FoldersAreTheXdgFoldersAndReachTheRegistry) {
  char path[MAX_PATH];
  // No folder settings exist yet, so the desktop falls back to "Desktop" below HOME. The test
  // never makes the home folder itself; the TRUE argument asks the call to create what it names.
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOPDIRECTORY, TRUE));
  EXPECT_EQ(std::string(path), root_.path() + "/home/Desktop");
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PROGRAMS, TRUE));
  EXPECT_EQ(std::string(path), root_.path() + "/home/data/applications");
  struct stat info;
  // The stat shows that TRUE made the whole chain of home, data and applications, not just the
  // last level.
  EXPECT_EQ(stat(path, &info), 0);
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0023, FALSE));  // another folder

  // A desktop folder named by the user's folder settings.
  mkdir((root_.path() + "/home/config").c_str(), 0700);
  // Writing here works only because the calls above have already created the home folder, as the
  // mkdir before this line adds a single level.
  WriteFile(root_.path() + "/home/config/user-dirs.dirs",
            "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  // FALSE asks for the path without creating it: the answer is given although this test has made
  // no Schreibtisch folder. The $HOME in the settings line is replaced by the test's own home.
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOP, FALSE));
  EXPECT_EQ(std::string(path), root_.path() + "/home/Schreibtisch");

  // Has to follow the writing of user-dirs.dirs, since the Desktop value checked below is expected
  // to carry the folder named there.
  ASSERT_TRUE(RegisterShellFolders());
  RegistryKey key;
  ASSERT_EQ(key.Open(RegistryRoot::kCurrentUser, kShellFoldersKey, kRegistryRead),
            RegistryStatus::kOk);
  RegistryValue value;
  ASSERT_EQ(key.Query("Desktop", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, root_.path() + "/home/Schreibtisch");
  ASSERT_EQ(key.Query("Programs", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, root_.path() + "/home/data/applications");
  // "Start Menu" and "Programs" are two names for one folder here, so both values hold the
  // applications path.
  ASSERT_EQ(key.Query("Start Menu", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, root_.path() + "/home/data/applications");
}

// ---------------------------------------------------------------------------

// Reads a desktop entry's keys of its [Desktop Entry] group.
std::map<std::string, std::string> ReadDesktopEntry(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::getline(in, line);
  // An EXPECT and not an ASSERT, because the function returns a value. A missing file gives an
  // empty first line and fails here, and the caller then goes on with an empty map.
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    // Split at the first equals sign only, so a value may contain more of them. Values stay in
    // their escaped form, which is why Exec still goes through SplitExec. Lines without an equals
    // sign are skipped, and a repeated key keeps its last value.
    size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// Undoes the string escapes, then splits an Exec value by the desktop entry
// rules (double quotes; inside them a backslash takes the next character).
std::vector<std::string> SplitExec(const std::string& value) {
  // Two layers have to come off in this order. For the file text /opt/\\$x inside quotes, the
  // first pass turns the two backslashes into one, giving \$x, and the second pass drops that one,
  // giving $x.
  std::string exec;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is copied as it is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      exec += next == 's'   ? ' '
              : next == 'n' ? '\n'
              : next == 't' ? '\t'
              : next == 'r' ? '\r'
                            : next;
    } else {
      exec += value[i];
    }
  }
  std::vector<std::string> words;
  std::string word;
  // The flag any remembers that the current word had quotes, so that "" counts as an empty
  // argument and is not lost.
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    // Tested before the quotes, so a doubled percent sign becomes a single one both inside and
    // outside them. A single percent sign falls through and is copied.
    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      word += '%';
      ++i;
    } else if (quoted) {
      if (c == '\\' && i + 1 < exec.size())
        word += exec[++i];
      else if (c == '"')
        quoted = false;
      else
        word += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      // With this check a run of several blanks ends one word and does not produce empty ones.
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to end it, so it is added here.
  if (any || !word.empty()) words.push_back(word);
  return words;
}

std::u16string Wide(const std::string& text) {
  // UTF-16 never needs more units than UTF-8 needs bytes, so the text's size plus one for the
  // closing zero is always enough room.
  std::u16string out(text.size() + 1, u'\0');
  int n =
      MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
  // With a length of -1 the count n includes the closing zero, which is cut off here. A failed
  // conversion gives 0 and so an empty string.
  out.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
  return out;
}

// Makes a shortcut the way the setup does.
bool MakeShortcut(const std::string& target, const std::string& link,
                  const std::string& description, const std::string& folder) {
  // COM must not be initialised yet on the calling thread: a nested CoInitialize answers S_FALSE,
  // which counts as a failure here.
  if (CoInitialize(nullptr) != S_OK) return false;
  IShellLinkA* shell_link = nullptr;
  bool saved = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&shell_link)))) {
    // The results of the setters are not looked at. A refused target surfaces at Save, which fails
    // when no target was set, and the function then returns false.
    shell_link->SetPath(target.c_str());
    shell_link->SetDescription(description.c_str());
    shell_link->SetWorkingDirectory(folder.c_str());
    IPersistFile* file = nullptr;
    // QueryInterface hands out a second reference, so file and shell_link are each released once,
    // and both before CoUninitialize.
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      saved = SUCCEEDED(file->Save(Wide(link).c_str(), TRUE));
      file->Release();
    }
    shell_link->Release();
  }
  CoUninitialize();
  return saved;
}

// Inherits the redirected HOME and XDG variables, so that the applications menu used by these
// tests lies under the temporary root.
class ShortcutTest : public ShellFolderTest {};

TEST_F(ShortcutTest, AProgramPathWithBlanksQuotesAndPercentStaysOneArgument) {
  std::string folder = root_.path() + "/Vantrel \"Server\" $HOME `x` 100%\\dir";
  mkdir(folder.c_str(), 0700);
  // The program file is never made; a shortcut to a program can be saved without its target being
  // there.
  std::string target = folder + "/vlk.exe";
  std::string link = root_.path() + "/Vantrel Management Console.lnk";
  ASSERT_TRUE(MakeShortcut(target, link, "Vantrel Management Console", folder));
  std::string entry_path = root_.path() + "/Vantrel Management Console.desktop";
  struct stat info;
  ASSERT_EQ(stat(entry_path.c_str(), &info), 0);
  EXPECT_NE(stat(link.c_str(), &info), 0) << "the .lnk name becomes a .desktop entry";
  auto keys = ReadDesktopEntry(entry_path);
  // operator[] adds an empty value for a key that is missing, so an absent key fails the
  // comparison and does no other harm.
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Vantrel Management Console");
  // A backslash in a system path is a separator, so the folder's "\dir" is
  // a subfolder on the host.
  std::string host_target = root_.path() + "/Vantrel \"Server\" $HOME `x` 100%/dir/vlk.exe";
  // The comparison is with a list of one word: blanks, quotes, the dollar sign, backquotes and the
  // percent sign must all come back out of the quoting without splitting the path.
  EXPECT_EQ(SplitExec(keys["Exec"]), std::vector<std::string>{host_target});
  // Path is a plain string value and not a command line, so it has neither quotes nor a doubled
  // percent sign.
  EXPECT_EQ(keys["Path"], root_.path() + "/Vantrel \"Server\" $HOME `x` 100%/dir");

  // The shortcut goes as the setup and the uninstaller delete it: by its
  // .lnk name.
  EXPECT_TRUE(DeleteFileA(link.c_str()));
  EXPECT_NE(stat(entry_path.c_str(), &info), 0);
  // Deleting a second time proves that the first call removed the entry itself, and that a missing
  // one is reported under its .lnk name too.
  EXPECT_FALSE(DeleteFileA(link.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ShortcutTest, ADocumentBecomesALinkToTheFile) {
  std::string target = root_.path() + "/read me.txt";
  WriteFile(target, "text");
  ASSERT_TRUE(MakeShortcut(target, root_.path() + "/README.lnk", "Vantrel Messaging Server README",
                           root_.path()));
  auto keys = ReadDesktopEntry(root_.path() + "/README.desktop");
  EXPECT_EQ(keys["Type"], "Link");
  // The URL form escapes the blank as %20, where an Exec value would have used quotes.
  EXPECT_EQ(keys["URL"], "file://" + root_.path() + "/read%20me.txt");
  // count is used because operator[] would add the key that is meant to be absent.
  EXPECT_EQ(keys.count("Exec"), 0u);
}

TEST_F(ShortcutTest, AFolderOfTheApplicationsMenuBecomesAProgramGroup) {
  char programs[MAX_PATH];
  // TRUE creates the menu folder, which the CreateDirectoryA below needs as its parent.
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, TRUE));
  std::string group = std::string(programs) + "/Vantrel Messaging Server";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  ASSERT_TRUE(MakeShortcut(root_.path() + "/ntconv.exe",
                           group + "\\Windows NT Account Converter.lnk",
                           "Windows NT Account Converter", root_.path()));
  ASSERT_TRUE(MakeShortcut(root_.path() + "/uninstall.exe",
                           group + "\\Uninstall Vantrel Messaging Server.lnk",
                           "Uninstall Vantrel Messaging Server", root_.path()));
  // Nothing in the test writes .directory: it appears when shortcuts are saved into the new
  // folder, and its Name is the folder's own name.
  auto directory = ReadDesktopEntry(group + "/.directory");
  EXPECT_EQ(directory["Type"], "Directory");
  EXPECT_EQ(directory["Name"], "Vantrel Messaging Server");
  EXPECT_EQ(ReadDesktopEntry(group + "/Windows NT Account Converter.desktop")["Name"],
            "Windows NT Account Converter");

  // A shortcut at the top of the menu makes no group of the menu itself.
  ASSERT_TRUE(MakeShortcut(root_.path() + "/vlk.exe", std::string(programs) + "/Console.lnk",
                           "Console", root_.path()));
  struct stat info;
  EXPECT_NE(stat((std::string(programs) + "/.directory").c_str(), &info), 0);

  // The uninstaller: the group goes once its shortcuts are gone, with its
  // .directory file.
  EXPECT_FALSE(RemoveDirectoryA(group.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileA((group + "\\Windows NT Account Converter.lnk").c_str()));
  EXPECT_TRUE(DeleteFileA((group + "\\Uninstall Vantrel Messaging Server.lnk").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(group.c_str()));
  EXPECT_NE(stat(group.c_str(), &info), 0);
}

TEST(ShellLinkTest, ComRefusesWhatItDoesNotHave) {
  // Starts as a non-null value, so that finding nullptr afterwards proves the failed call cleared
  // it.
  void* object = reinterpret_cast<void*>(1);
  // One made-up identifier serves twice, first as an unknown class and then as an unknown
  // interface of a known class; the two cases give different errors.
  const CLSID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, other, &object),
            E_NOINTERFACE);
  EXPECT_EQ(
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, nullptr),
      E_POINTER);

  IShellLinkA* shell_link = nullptr;
  // CoInitialize has not been called in this test so far; the object can be created without it.
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                             reinterpret_cast<void**>(&shell_link)),
            S_OK);
  EXPECT_EQ(shell_link->SetPath("C:\\a\nb.exe"), E_INVALIDARG) << "a line break could add keys";
  EXPECT_EQ(shell_link->SetPath(std::string(MAX_PATH + 1, 'a').c_str()), E_INVALIDARG);
  IPersistFile* file = nullptr;
  ASSERT_EQ(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  // Also shows that the two refused SetPath calls left no target behind.
  EXPECT_EQ(file->Save(u"/tmp/never.lnk", TRUE), E_INVALIDARG) << "no target was set";
  // Both interfaces share one reference count. It stands at 2 after QueryInterface, so the first
  // release leaves 1 and the second 0.
  EXPECT_EQ(file->Release(), 1u);
  EXPECT_EQ(shell_link->Release(), 0u);

  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // The nested call answers S_FALSE but still counts, so two CoUninitialize calls follow. Leaving
  // one out would make a later MakeShortcut on this thread fail.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
}

TEST(ShellLinkTest, ExecQuotingFollowsTheDesktopEntryRules) {
  // The expected texts carry both layers of escaping. One backslash in the path is doubled for the
  // quotes and doubled again as a string escape, so four reach the file. A dollar sign gets one
  // backslash, which the second layer makes two. A percent sign is doubled but does not by itself
  // call for quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/vantrel/vlk", "/opt/vantrel/vlk"},
      {"/opt/my programs/vlk", "\"/opt/my programs/vlk\""},
      {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
      {"/opt/$x`y`", "\"/opt/\\\\$x\\\\`y\\\\`\""},
      {"/opt/100%", "/opt/100%%"},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(detail::QuoteExecArgument(argument), expected) << argument;
    // The round trip also tests SplitExec, on which the shortcut test above relies.
    EXPECT_EQ(SplitExec(detail::QuoteExecArgument(argument)), std::vector<std::string>{argument});
  }
}

TEST(CodePageTest, ConvertsUtf8AndUtf16BothWays) {
  // The literal is broken after \x9F because the following e is a hexadecimal digit and would be
  // taken into the escape.
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80";  // "Grüße 😀"
  // With no buffer and size 0 the call only reports how many units are needed.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  ASSERT_EQ(n, 9);  // five letters, a blank, a surrogate pair and the zero
  std::u16string wide(static_cast<size_t>(n), u'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n), n);
  EXPECT_EQ(wide[2], u'\u00FC');
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D, and its lower ten,
  // 0x200, give 0xDE00.
  EXPECT_EQ(wide[6], 0xD83D);
  EXPECT_EQ(wide[7], 0xDE00);
  char back[32];
  // The text has 12 bytes, so 13 are expected with the closing zero.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, back, sizeof back, nullptr, nullptr),
            static_cast<int>(text.size()) + 1);
  EXPECT_EQ(std::string(back), text);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3", 1, wide.data(), n), 0) << "a cut-off sequence";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide.data(), 2), 0) << "a short buffer";
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
}  // namespace platform::ui
