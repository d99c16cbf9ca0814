// The wizards' non-window calls: delayed moves, files by system paths, the
// common controls' version, names, mutexes, the administrator check's token
// and the account enumeration.
#include "platform/ui/Kernel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/LocalAccounts.h"
#include "platform/PendingFileOperations.h"
#include "platform/testing/TempRoot.h"
#include "platform/ui/Help.h"
#include "platform/ui/NetApi.h"
#include "platform/ui/Security.h"
#include "platform/ui/tests/support/RecordingOpener.h"

namespace platform::ui {
namespace {

// A file that can't be opened gives an empty string, the same as an empty file, so the tests
// compare the result with non-empty contents.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next call looks at it. An existing file is truncated. The folder must
// already exist: the stream makes none and reports no failure here.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// lstat does not follow a symbolic link, so a link counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// A new fixture is built for each test, so no files carry over from one to the next through root_.
// A path such as C:\Temp\setup.exe is looked for on disk at drive_c/Temp/setup.exe beneath
// root_.path().
class KernelTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(KernelTest, ADelayedDeletionAndMoveAreRecordedNotDone) {
  // The setup removes itself and its update program at the next restart.
  ASSERT_TRUE(CreateDirectoryA("C:\\Temp", nullptr));
  // Needs the folder made just above, because WriteFile creates only the file.
  WriteFile(root_.path() + "/drive_c/Temp/setup.exe", "program");
  // With the delay flag, a null destination means deletion.
  ASSERT_TRUE(MoveFileExA("C:\\Temp\\setup.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // This source was never created, yet the call must succeed: a delayed move is accepted without
  // its file being there.
  ASSERT_TRUE(MoveFileExA("C:\\Temp\\40comupd.exe", "C:\\Temp\\done.exe",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(Exists(root_.path() + "/drive_c/Temp/setup.exe"));
  std::vector<PendingFileOperation> operations;
  ASSERT_TRUE(ReadPendingFileOperations(&operations));
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0].kind, PendingFileOperation::Kind::kDelete);
  EXPECT_EQ(operations[0].from, root_.path() + "/drive_c/Temp/setup.exe");
  EXPECT_EQ(operations[1].kind, PendingFileOperation::Kind::kMove);
  EXPECT_EQ(operations[1].to, root_.path() + "/drive_c/Temp/done.exe");
  // Comes from MOVEFILE_REPLACE_EXISTING, which has to survive in the record because the move
  // itself happens later.
  EXPECT_TRUE(operations[1].replace);
}

TEST_F(KernelTest, MovesNowRefuseToReplaceUnlessAsked) {
  std::string a = root_.path() + "/a", b = root_.path() + "/b";
  WriteFile(a, "A");
  WriteFile(b, "B");
  // The refused move must leave both files alone, since the next call moves the same a over the
  // same b.
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFile(b), "A");
  EXPECT_FALSE(MoveFileExA(a.c_str(), nullptr, 0)) << "deleting needs the delay flag";
  // The replacing move above has already taken a away, so the missing source is the cause here,
  // although the target c is free.
  EXPECT_FALSE(MoveFileA(a.c_str(), (root_.path() + "/c").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelTest, FilesAndFoldersBySystemPaths) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Vantrel", nullptr)) << "the drive's folder is made";
  // Just the last folder of a path is created. C:\No does not exist, so the error is about the
  // path and not about a file.
  EXPECT_FALSE(CreateDirectoryA("C:\\No\\Vantrel", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The trailing backslash is ignored, so this names the folder made at the start of the test.
  EXPECT_FALSE(CreateDirectoryA("C:\\Vantrel\\", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  WriteFile(root_.path() + "/drive_c/File001", "payload");
  // The last argument is "fail if it exists": FALSE here lets the copy go ahead, and TRUE in the
  // next copy turns the existing target into an error.
  ASSERT_TRUE(CopyFileA("C:\\File001", "C:\\Vantrel\\vrn.exe", FALSE));
  EXPECT_EQ(ReadFile(root_.path() + "/drive_c/Vantrel/vrn.exe"), "payload");
  EXPECT_FALSE(CopyFileA("C:\\File001", "C:\\Vantrel\\vrn.exe", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileA("C:\\File002", "C:\\Vantrel\\x", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // vrn.exe is still inside. The same removal succeeds further down, once the file has been
  // deleted.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Vantrel"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileA("C:\\Vantrel\\vrn.exe"));
  EXPECT_FALSE(DeleteFileA("C:\\Vantrel\\vrn.exe"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\Vantrel")) << "a folder is not a file";
  EXPECT_TRUE(RemoveDirectoryA("C:\\Vantrel\\"));
  EXPECT_FALSE(Exists(root_.path() + "/drive_c/Vantrel"));
}

TEST_F(KernelTest, PathQueriesFollowTheBufferRules) {
  char buffer[8];
  // A call with no buffer returns the size needed including the terminating null, while a
  // successful call returns the length without it. For "/tmp/" that is 6 and then 5.
  DWORD needed = GetTempPathA(0, nullptr);
  ASSERT_GT(needed, 1u);
  std::vector<char> temp(needed);
  EXPECT_EQ(GetTempPathA(needed, temp.data()), needed - 1);
  // The last place holds the null, so the character before it, at needed - 2, is the closing
  // slash. For "/tmp/" that is index 4 of 6.
  EXPECT_EQ(temp[needed - 2], '/');
  char program[4096];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  ASSERT_GT(length, 0u);
  // Ties the test to the name of its own program: the path of the running executable has to
  // contain "ui_tests".
  EXPECT_NE(std::string(program).find("ui_tests"), std::string::npos);
  // The path does not fit in 8 bytes, so the result is the full buffer size, 8, with seven
  // characters and a null stored. A caller tells a cut path from a whole one by that return value
  // and the last error.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), sizeof buffer) << "cut short";
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer[sizeof buffer - 1], '\0');
  std::string file = root_.path() + "/Uninstall.exe";
  WriteFile(file, "");
  char short_path[4096];
  // The path comes back unchanged, and its length leaves out the null. The file has to exist: the
  // same name with an "x" added gives 0.
  EXPECT_EQ(GetShortPathNameA(file.c_str(), short_path, sizeof short_path), file.size());
  EXPECT_EQ(std::string(short_path), file);
  EXPECT_EQ(GetShortPathNameA((file + "x").c_str(), short_path, sizeof short_path), 0u);
}

TEST_F(KernelTest, NamesOfThisComputerAndUser) {
  char name[256];
  // The size goes in as the buffer's capacity and comes out as the length of the name, here
  // without the null.
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(size, std::strlen(name));
  // The name may hold digits or hyphens, so the check is that no lower-case ASCII letter is left,
  // not that each character is a capital.
  for (char c : std::string(name)) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
  DWORD tiny = 1;
  EXPECT_FALSE(GetComputerNameA(name, &tiny));
  // On failure the size becomes the capacity needed, null included: a four-letter name gives 5.
  // This relies on size still holding the length from the first call.
  EXPECT_EQ(tiny, size + 1);
  // Restored to the full capacity, because the first call replaced it with the name's length.
  size = sizeof name;
  ASSERT_TRUE(GetUserNameA(name, &size));
  // Unlike GetComputerNameA, the user name's size counts the terminating null.
  EXPECT_EQ(size, std::strlen(name) + 1);
}

TEST_F(KernelTest, TheCommonControlsAreNewEnoughForTheSetup) {
  // The setup's own check: comctl32 4.72 or newer needs no update.
  HMODULE module = LoadLibraryA("comctl32.dll");
  ASSERT_NE(module, nullptr);
  auto get_version = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
  ASSERT_NE(get_version, nullptr);
  DLLVERSIONINFO info;
  // Five fields of four bytes each: the size itself, major, minor, build and platform. The caller
  // has to fill it in before the call.
  info.cbSize = 20;
  ASSERT_EQ(get_version(&info), S_OK);
  // The minor version counts only when the major is exactly 4, so 5.0 passes although 0 is less
  // than 72.
  EXPECT_TRUE(info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion >= 72));
  EXPECT_TRUE(FreeLibrary(module));
  // A size that matches no known layout is refused, so a caller that forgets to set it gets an
  // error instead of a version.
  info.cbSize = 0;
  EXPECT_EQ(get_version(&info), E_INVALIDARG);
  EXPECT_EQ(GetProcAddress(module, "DllInstall"), nullptr);
  EXPECT_EQ(LoadLibraryA("shell32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(KernelTest, TheVersionIsWindowsNtAsTheProgramsCheckIt) {
  OSVERSIONINFOA info;
  EXPECT_FALSE(GetVersionExA(&info)) << "no size given";
  // The size must be set before the call, as the refusal just above shows.
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_GE(info.dwMajorVersion, 4u);
}

TEST_F(KernelTest, ASecondMutexOfTheNameFindsItTaken) {
  HANDLE first = CreateMutexA(nullptr, TRUE, "Vantrel Messaging Server Setup");
  ASSERT_NE(first, nullptr);
  // The last error has to be read straight after CreateMutexA. The handle is valid whether or not
  // the name was taken, so this code is the only thing that tells the two cases apart.
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE second = CreateMutexA(nullptr, TRUE, "Vantrel Messaging Server Setup");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The name stays taken while a handle to it is open, so both must be closed before the last part
  // of the test can create it afresh.
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(first));
  // A handle that was already closed is refused with an error.
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE again = CreateMutexA(nullptr, TRUE, "Vantrel Messaging Server Setup");
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);
}

TEST_F(KernelTest, ErrorCodesHaveTexts) {
  // The migration's form: an allocated text, freed with LocalFree.
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // hence the cast of &text. The size of 0 is then a minimum and not a capacity.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, ERROR_ACCESS_DENIED, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // Makes sure there is text besides the line ending, and keeps text + length - 2 below within the
  // string.
  ASSERT_GT(length, 2u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), length);
  EXPECT_EQ(std::string(text + length - 2), "\r\n");
  LocalFree(text);
  // The converter's form: into its own buffer.
  char buffer[256];
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_NETPATH, 0, buffer,
                           sizeof buffer, nullptr),
            0u);
  // A text that does not fit in 4 characters gives 0 and an error, not a shortened message.
  EXPECT_EQ(
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_NETPATH, 0, buffer, 4, nullptr),
      0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A number without a text is reported through the last error, so a caller has to be ready for a
  // result of 0.
  EXPECT_EQ(
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0, buffer, sizeof buffer, nullptr),
      0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

// The setup's administrator check, step by step.
bool SetupSaysAdministrator() {
  HANDLE token = nullptr;
  // A token that can't be opened counts as "not an administrator".
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // The first call only asks for the size. It is expected to fail with ERROR_INSUFFICIENT_BUFFER,
  // having stored the byte count in size; a failure of another kind ends the check.
  if (!GetTokenInformation(token, TokenGroups, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    CloseHandle(token);
    return false;
  }
  // TOKEN_GROUPS has a variable number of entries, so the block is allocated with the size just
  // reported and not with sizeof.
  auto* groups = static_cast<TOKEN_GROUPS*>(GlobalAlloc(GMEM_ZEROINIT, size));
  bool found = false;
  PSID administrators = nullptr;
  // The order matters: the SID is allocated only after the groups have been read, so FreeSid is
  // needed only inside this branch.
  if (GetTokenInformation(token, TokenGroups, groups, size, &size) &&
      AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                               DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    // The loop ends at the first match, because found is part of its condition.
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
      found = EqualSid(groups->Groups[i].Sid, administrators);
    FreeSid(administrators);
  }
  // Reached whether the groups were read or not, so the block and the token are released on both
  // paths.
  GlobalFree(groups);
  CloseHandle(token);
  return found;
}

TEST_F(KernelTest, AdministratorIsRootOrTheOwnerOfTheMachineRoot) {
  // Root, or (as here, when the tests run as a user) the owner of the
  // temporary machine root.
  EXPECT_TRUE(SetupSaysAdministrator());
  // Changing a folder's owner takes root's rights, so each kind of user runs the half it can: root
  // gives the folder away, while others point VANTREL_ROOT at a folder they do not own.
  if (geteuid() == 0) {
    // A root folder owned by another user does not make root less.
    ASSERT_EQ(chown(root_.path().c_str(), 12345, 12345), 0);
    EXPECT_TRUE(SetupSaysAdministrator());
  } else {
    setenv("VANTREL_ROOT", "/", 1);  // owned by root, not by this user
    EXPECT_FALSE(SetupSaysAdministrator());
    // Put back to the temporary root, so that what follows no longer works on the real "/".
    setenv("VANTREL_ROOT", root_.path().c_str(), 1);
  }
  // Two separate allocations with the same contents show that EqualSid compares values and not
  // pointers.
  PSID users = nullptr, users_again = nullptr, admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                       DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
  ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                       DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users_again));
  // A count of 1 takes just the first sub-authority, so this SID is a shorter form of the users'
  // SID and must not equal it.
  ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 1, SECURITY_BUILTIN_DOMAIN_RID, 0, 0,
                                       0, 0, 0, 0, 0, &admins));
  EXPECT_TRUE(EqualSid(users, users_again));
  EXPECT_FALSE(EqualSid(users, admins)) << "a different count of sub-authorities";
  FreeSid(users);
  FreeSid(users_again);
  FreeSid(admins);
}

// ---------------------------------------------------------------------------

class AccountEnumerationTest : public KernelTest {
 protected:
  void SetUp() override {
    passwd_ = root_.path() + "/passwd";
    shells_ = root_.path() + "/shells";
    // /usr/sbin/nologin is not on this list, which is what sets svc apart from the ordinary
    // accounts.
    WriteFile(shells_, "# /etc/shells\n/bin/sh\n/bin/bash\n");
    // Only anna, Bo Lind and last are expected to be listed. They cover a full name with extra
    // comma-separated details, a login name with a space and no full name, and a high user number,
    // 59999. The line without fields must be skipped without ending the read. nobody has a listed
    // shell and is still left out, so the shell is not the only test.
    WriteFile(passwd_,
              "root:x:0:0:root:/root:/bin/bash\n"
              "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
              "anna:x:1000:1000:Anna Maria Berg,Room 4,555,,:/home/anna:/bin/bash\n"
              "svc:x:1001:1001:Service:/srv:/usr/sbin/nologin\n"
              "Bo Lind:x:1002:1002::/home/bo:/bin/sh\n"
              "broken line\n"
              "nobody:x:65534:65534:nobody:/nonexistent:/bin/sh\n"
              "last:x:59999:59999:Lars Last:/home/last:/bin/bash\n");
    // The last argument replaces a value that is already set. setenv copies the string.
    setenv(kPasswdFileVariable, passwd_.c_str(), 1);
    setenv(kShellsFileVariable, shells_.c_str(), 1);
  }
  void TearDown() override {
    // The variables are process-wide, so they are removed before other tests run in the same
    // program.
    unsetenv(kPasswdFileVariable);
    unsetenv(kShellsFileVariable);
  }
  std::string passwd_, shells_;
};

// The length of -1 makes the conversion run to the terminating null and store it too, so out can
// be returned as a C string. Names have to fit in 511 bytes of UTF-8.
std::string Narrow(LPCWSTR text) {
  char out[512];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  return out;
}

TEST_F(AccountEnumerationTest, TheConverterSeesTheNormalAccounts) {
  BYTE* buffer = nullptr;
  DWORD read = 0, total = 0;
  // Level 0 asks for names only, and MAX_PREFERRED_LENGTH for all of them at once, so read and
  // total have to agree.
  ASSERT_EQ(NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read,
                        &total, nullptr),
            NERR_Success);
  ASSERT_EQ(total, 3u);
  ASSERT_EQ(read, 3u);
  auto* names = reinterpret_cast<USER_INFO_0*>(buffer);
  EXPECT_EQ(Narrow(names[0].usri0_name), "anna");
  EXPECT_EQ(Narrow(names[1].usri0_name), "Bo Lind");
  EXPECT_EQ(Narrow(names[2].usri0_name), "last");
  // The names are read from this buffer, so it is released only after the last comparison.
  NetApiBufferFree(buffer);

  // The converter's walk: 1000 entries asked, 50 bytes preferred, repeated
  // while more data is reported.
  std::vector<std::pair<std::string, std::string>> seen;
  DWORD index = 0;
  NET_API_STATUS status;
  // Each round starts at the index taken from the last entry of the round before. The small
  // preferred size lets the answer be split, and ERROR_MORE_DATA is what keeps the loop going. The
  // collected list must be the same however many rounds it takes.
  do {
    DWORD returned = 0;
    void* entries = nullptr;
    status = NetQueryDisplayInformation(nullptr, 1, index, 1000, 50, &returned, &entries);
    ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA);
    auto* users = static_cast<NET_DISPLAY_USER*>(entries);
    for (DWORD i = 0; i < returned; ++i) {
      // Copied into strings of their own, because the entries are freed at the end of the round.
      seen.emplace_back(Narrow(users[i].usri1_name), Narrow(users[i].usri1_full_name));
      index = users[i].usri1_next_index;
    }
    NetApiBufferFree(entries);
  } while (status == ERROR_MORE_DATA);
  // The full name ends at the first comma: "Anna Maria Berg,Room 4,555,," gives "Anna Maria Berg".
  // An empty field gives an empty name and does not drop the account.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"anna", "Anna Maria Berg"}, {"Bo Lind", ""}, {"last", "Lars Last"}};
  EXPECT_EQ(seen, expected);
}

TEST_F(AccountEnumerationTest, OnlyThisComputerAnswers) {
  char name[256];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  // Room for two backslashes, the name and the null: a name of 4 letters needs 7 places.
  std::u16string wide(size + 3, u'\0');
  std::string typed = "\\\\" + std::string(name);
  // GetComputerNameA returns capitals, so the lower-case form shows that the server name is
  // matched without regard to case. The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  MultiByteToWideChar(CP_ACP, 0, typed.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  BYTE* buffer = nullptr;
  DWORD read = 0, total = 0;
  EXPECT_EQ(NetUserEnum(wide.c_str(), 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH,
                        &read, &total, nullptr),
            NERR_Success);
  NetApiBufferFree(buffer);
  EXPECT_EQ(NetUserEnum(u"\\\\some-other-host-x", 0, FILTER_NORMAL_ACCOUNT, &buffer,
                        MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            ERROR_BAD_NETPATH);
  // With no accounts file to read, the call has to report an error instead of success with an
  // empty list. TearDown removes the variable afterwards.
  setenv(kPasswdFileVariable, (root_.path() + "/missing").c_str(), 1);
  EXPECT_EQ(NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read,
                        &total, nullptr),
            ERROR_ACCESS_DENIED);
}

// ---------------------------------------------------------------------------

class HtmlHelpTest : public KernelTest {
 protected:
  // root_ belongs to the base class, so it is built before opener_ and destroyed after it, and its
  // path can be used here.
  testing::RecordingOpener opener_{root_.path()};
};

TEST_F(HtmlHelpTest, TheHelpFileOpensTheProjectsPagesInTheBrowser) {
  std::string pages = root_.path() + "/help/vrn";
  // mkdir makes one level at a time, so help has to come before help/vrn.
  ASSERT_EQ(mkdir((root_.path() + "/help").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(pages.c_str(), 0700), 0);
  WriteFile(pages + "/index.html", "<html></html>");
  WriteFile(pages + "/servers.html", "<html></html>");
  setenv(kHelpFolderVariable, (root_.path() + "/help").c_str(), 1);
  // The address of a local gives a non-null handle that is unlike others. It is no real window and
  // serves only to be compared with the result.
  int owner_tag = 0;
  HWND owner = reinterpret_cast<HWND>(&owner_tag);
  // "VRN.CHM" leads to the folder help/vrn, and without a page name to its index.html. Success
  // returns the owner; with a null owner the next call must still return something non-null, as
  // null means failure.
  EXPECT_EQ(HtmlHelpA(owner, "VRN.CHM", HH_DISPLAY_TOPIC, 0), owner);
  EXPECT_NE(HtmlHelpA(nullptr, "VRN.CHM::/servers.html", HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(owner, "VRN.CHM::/../../secret.html", HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(owner, "OTHER.CHM", HH_DISPLAY_TOPIC, 0), nullptr) << "no such help";
  // Two of the four calls open a page. The opener's record is waited for, because it need not be
  // complete when HtmlHelpA returns.
  ASSERT_TRUE(opener_.WaitForCalls(2));
  // A multiset ignores the order in which the two pages arrive but still notices one opened twice.
  std::multiset<std::string> seen;
  for (const auto& call : opener_.Calls()) {
    ASSERT_EQ(call.size(), 1u);
    seen.insert(call[0]);
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{pages + "/index.html", pages + "/servers.html"}));
  unsetenv(kHelpFolderVariable);
}

}  // namespace
}  // namespace platform::ui
