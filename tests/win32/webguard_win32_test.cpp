// The web directory watcher on real folder notices, the checker with the stand-in signature
// library, the folder scan on real folders, and the guard that wires them together for the
// website protection window.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include "common/process_state.h"
#include "common/token_privilege_win32.h"
#include "config/settings.h"
#include "ipblock/ip_tables.h"
#include "common/clock.h"
#include "driver/driver_link.h"
#include "scratch_dir_win32.h"
#include "webguard/dir_watcher_win32.h"
#include "webguard/web_guard_win32.h"
#include "webguard/webguard_ports_win32.h"

namespace {

const std::string kTypes[5] = {"asp", "asa", "aspx", "php", "jsp"};

void WriteFile(const std::string& path, const std::string& text) {
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  DWORD written = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

// Polls (pumping this thread's messages) until done() or the bound runs out.
bool WaitFor(const std::function<bool()>& done, DWORD boundMs = 15000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > boundMs) return false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(20);
  }
  return true;
}

size_t PendingCount(CWatcherFileList& list) {
  CWatchFileMutexLock lock;
  CWatchListGuard guard(lock);
  return list.size();
}

void ClearList(CWatcherFileList& list) {
  CWatchFileMutexLock lock;
  CWatchListGuard guard(lock);
  list.clear();
}

// Every watch log file in the current folder's log, one after the other.
std::string WatchLogs() {
  std::string text;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(".\\log\\vr*", &found);
  if (search == INVALID_HANDLE_VALUE) return text;
  do {
    text += ReadWholeFile(std::string(".\\log\\") + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return text;
}

std::vector<std::string> PendingFiles(CWatcherFileList& list) {
  CWatchFileMutexLock lock;
  CWatchListGuard guard(lock);
  std::vector<std::string> files;
  for (const auto& f : list) files.push_back(f->strFile);
  return files;
}

// The folder scan and the checker with the real file system, library, lock and clock.
class CRecordingView : public IWebGuardView {
 public:
  std::vector<std::string> files, types;
  std::string folder;
  int RowCount() override { return static_cast<int>(files.size()); }
  void InsertRow(int, const std::string&, const std::string& file, const std::string& type,
                 const std::string&) override {
    files.push_back(file);
    types.push_back(type);
  }
  bool AutoScroll() override { return false; }
  void ScrollToRow(int) override {}
  std::string FolderPath() override { return folder; }
  void ShowMessage(const std::string&) override {}
  void SetStatus(const std::string&) override {}
  void SetCounter(const std::string&) override {}
  void SetProgressRange(int, int, int) override {}
  void SetProgressPosition(int) override {}
  void SetScanCaption(const std::string&) override {}
  bool WindowExists() override { return true; }
};

struct CRealPorts {
  CWin32WebFileSystem files;
  CWin32ScriptLibrary library;
  CSystemClock clock;
  CWin32Sleeper sleeper;
  CWatchFileMutexLock lock;
  CWatcherFileList pending;
  CWebGuardPorts ports{files, library, clock, sleeper, lock, pending};
};

// The window as a scan and a checker without one see it: present, never told anything.
class CQuietWindow : public IGuardWindow {
 public:
  bool Changed() override { return true; }
  void Message(const std::string&) override {}
  bool Exists() override { return true; }
};

class CNoPause : public ISleeper {
 public:
  void Sleep(int) override {}
  // Every look at the clock finds the settle time gone by.
  int64_t NowMs() override { return m_nowMs += kUploadSettleMs; }

 private:
  int64_t m_nowMs = 0;
};

// The watch-list mutex, counting how often it is taken.
class CCountingLock : public IWatchListLock {
 public:
  std::atomic<int> taken{0};
  void Lock() override {
    ++taken;
    m_inner.Lock();
  }
  void Unlock() override { m_inner.Unlock(); }

 private:
  CWatchFileMutexLock m_inner;
};

struct CCheckerRun {
  const CWebGuardPorts* ports;
  CGuardResults* results;
};

DWORD WINAPI RunChecker(void* p) {
  const auto* run = static_cast<const CCheckerRun*>(p);
  CScriptChecker checker(*run->ports);
  checker.RunFileChecker(*run->results);
  return 0;
}

class Win32Webguard : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateWatchFileMutex();
    g_bStopped = 0;
  }
  void TearDown() override {
    watcher.Stop();
    g_bStopped = 1;
  }
  void StartWatching() {
    ASSERT_NE(nullptr, watcher.Start(dir.Path(), &list, kTypes, 5));
    watcher.bEnabled = 1;
    // The folder is open once the thread got that far; give its first read a moment.
    ASSERT_TRUE(WaitFor([&] { return watcher.hDir != INVALID_HANDLE_VALUE; }));
    Sleep(300);
  }
  // A file that always produces a record: proves the watcher was listening all along.
  void ExpectMarkerRecorded(const std::string& name) {
    Sleep(500);
    WriteFile(dir.File(name), "marker");
    ASSERT_TRUE(WaitFor([&] { return PendingCount(list) > 0; }));
    Sleep(500);  // any later notices of the same changes arrive meanwhile
  }

  CScratchDir dir;
  CWatcherFileList list;
  CDirWatcher watcher;
};

TEST_F(Win32Webguard, NewScriptInNewSubFolderIsRecordedOnce) {
  StartWatching();
  ASSERT_TRUE(CreateDirectoryA(dir.File("sub").c_str(), nullptr));
  WriteFile(dir.File("sub\\shell.asp"), "<%eval request(\"x\")%>");
  ASSERT_TRUE(WaitFor([&] { return PendingCount(list) > 0; }));
  Sleep(500);
  watcher.Stop();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(dir.Path() + "\\sub\\shell.asp", list[0]->strFile);
  EXPECT_EQ("增加", list[0]->strAction);
  EXPECT_EQ(14u, list[0]->strTime.size());  // "%m.%d %H:%M:%S"
  EXPECT_EQ('.', list[0]->strTime[2]);
  EXPECT_EQ(0, list[0]->nState);
}

TEST_F(Win32Webguard, ShellUploadedAmongOtherFilesIsRecorded) {
  StartWatching();
  // Written back to back, so their notices arrive together in one read.
  for (const char* name : {"a.txt", "b.css", "c.js", "shell.php", "d.txt", "e.asp"})
    WriteFile(dir.File(name), "<?php eval($_POST['x']); ?>");
  ASSERT_TRUE(WaitFor([&] { return PendingCount(list) >= 2; }));
  Sleep(500);
  watcher.Stop();
  EXPECT_EQ((std::vector<std::string>{dir.File("shell.php"), dir.File("e.asp")}), PendingFiles(list));
}

void WriteFileW(const std::wstring& path, const std::string& text) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD written = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

std::wstring Wide(const std::string& ansi) {
  const std::u16string wide = CWin32WebFileSystem().WidePath(ansi);
  return std::wstring(wide.begin(), wide.end());
}

TEST_F(Win32Webguard, ModifiedAndRenamedInFilesAreRecordedOnce) {
  WriteFile(dir.File("x.asp"), "old");
  WriteFile(dir.File("up.txt"), "<%execute request(\"c\")%>");
  WriteFile(dir.File("gone.php"), "x");
  StartWatching();
  // Appended to in several writes: one record.
  const HANDLE h = CreateFileA(dir.File("x.asp").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  for (const char* part : {"<%", "eval ", "request(\"x\")%>"}) {
    DWORD written = 0;
    ::WriteFile(h, part, static_cast<DWORD>(strlen(part)), &written, nullptr);
    FlushFileBuffers(h);
  }
  CloseHandle(h);
  ASSERT_TRUE(MoveFileA(dir.File("up.txt").c_str(), dir.File("up.asp").c_str()));
  ASSERT_TRUE(DeleteFileA(dir.File("gone.php").c_str()));
  WriteFile(dir.File("page.html"), "html");
  ExpectMarkerRecorded("z.php");
  watcher.Stop();
  std::vector<std::string> files = PendingFiles(list);
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{dir.File("up.asp"), dir.File("x.asp"), dir.File("z.php")}), files);
}

TEST_F(Win32Webguard, AttributeChangesAndSemicolonNames) {
  WriteFile(dir.File("a.php"), "x");
  StartWatching();
  // Outside the notice filter: no record.
  ASSERT_TRUE(SetFileAttributesA(dir.File("a.php").c_str(), FILE_ATTRIBUTE_READONLY));
  // Run by IIS as ASP whatever follows the semicolon.
  WriteFile(dir.File("x.asp;.jpg"), "<%eval request(\"x\")%>");
  ExpectMarkerRecorded("m.jsp");
  watcher.Stop();
  SetFileAttributesA(dir.File("a.php").c_str(), FILE_ATTRIBUTE_NORMAL);
  std::vector<std::string> files = PendingFiles(list);
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{dir.File("m.jsp"), dir.File("x.asp;.jpg")}), files);
}

TEST_F(Win32Webguard, NamesOutsideTheCodePageAreOpenedByTheirUtf16Path) {
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  const std::wstring folder = Wide(dir.Path());
  StartWatching();
  // "\u011F" has no GBK form: the ANSI name is "?.php", which opens nothing.
  WriteFileW(folder + L"\\\u011F.php", "<?php system($_GET['c']); ?>");
  ASSERT_TRUE(WaitFor([&] { return PendingCount(list) > 0; }));
  Sleep(300);
  watcher.Stop();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(dir.File("?.php"), list[0]->strFile);
  EXPECT_EQ(folder + L"\\\u011F.php", std::wstring(list[0]->wstrFile.begin(), list[0]->wstrFile.end()));
  CRealPorts real;
  real.pending = std::move(list);
  for (auto& f : real.pending) f->strAction = kActionScanned;  // no upload wait here
  CRecordingView view;
  CScriptChecker checker(real.ports);
  checker.CheckPendingBatch(view);
  EXPECT_EQ(std::vector<std::string>{dir.File("?.php")}, view.files);
  // The folder scan finds and opens it the same way.
  view.folder = dir.Path();
  g_bScanning = 1;
  ScanWebFolder(real.ports, view);
  ASSERT_EQ(1u, real.pending.size());
  checker.CheckPendingBatch(view);
  EXPECT_EQ((std::vector<std::string>{dir.File("?.php"), dir.File("?.php")}), view.files);
  FreeScriptLibrary();
}

TEST_F(Win32Webguard, NothingIsRecordedAfterStop) {
  StartWatching();
  ExpectMarkerRecorded("a.asp");
  watcher.Stop();
  EXPECT_EQ(nullptr, watcher.hThread);
  EXPECT_EQ(INVALID_HANDLE_VALUE, watcher.hDir);
  WriteFile(dir.File("b.asp"), "after");
  Sleep(500);
  EXPECT_EQ(std::vector<std::string>{dir.File("a.asp")}, PendingFiles(list));
  // The folder was closed: it can be removed.
  ASSERT_TRUE(DeleteFileA(dir.File("a.asp").c_str()));
  ASSERT_TRUE(DeleteFileA(dir.File("b.asp").c_str()));
}

TEST_F(Win32Webguard, StopDoesNotWaitForTheListLock) {
  StartWatching();
  WaitForSingleObject(g_hWatchFileMutex, INFINITE);  // as the checker does for a whole batch
  WriteFile(dir.File("held.asp"), "x");
  Sleep(500);
  watcher.Stop();  // returns although the watcher is waiting for the lock
  ReleaseMutex(g_hWatchFileMutex);
  EXPECT_TRUE(PendingFiles(list).empty());
}

TEST_F(Win32Webguard, DisabledWatcherRecordsNothingAndRestartWorks) {
  StartWatching();
  watcher.bEnabled = 0;
  WriteFile(dir.File("off.asp"), "x");
  Sleep(500);
  EXPECT_TRUE(PendingFiles(list).empty());
  watcher.Stop();
  StartWatching();  // a new thread on the same watcher
  ExpectMarkerRecorded("on.asp");
  EXPECT_EQ(std::vector<std::string>{dir.File("on.asp")}, PendingFiles(list));
}

TEST_F(Win32Webguard, MissingFolderIsToldOnceAndWatchedOnceItComes) {
  std::atomic<int> messages{0}, changes{0};
  CWatchReports reports;
  reports.watching = [&](bool) { ++changes; };
  reports.message = [&](const std::string& text) {
    if (text.find(dir.File("absent")) != std::string::npos) ++messages;
  };
  watcher.SetReports(reports);
  ASSERT_NE(nullptr, watcher.Start(dir.File("absent"), &list, kTypes, 5));
  watcher.bEnabled = 1;
  ASSERT_TRUE(WaitFor([&] { return messages > 0; }));
  Sleep(2 * kWatchReopenPauseMs + 500);  // tried again meanwhile, told no more
  EXPECT_EQ(1, messages.load());
  EXPECT_FALSE(watcher.Watching());
  EXPECT_TRUE(list.empty());
  // The folder comes, with a shell already in it: watched and rescanned without a new start.
  const std::string staging = dir.File("staging");
  ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
  WriteFile(staging + "\\early.php", "x");
  ASSERT_TRUE(MoveFileA(staging.c_str(), dir.File("absent").c_str()));
  ASSERT_TRUE(WaitFor([&] { return watcher.Watching(); }));
  ASSERT_TRUE(WaitFor([&] { return PendingCount(list) > 0; }));
  EXPECT_EQ(std::vector<std::string>{dir.File("absent\\early.php")}, PendingFiles(list));
  // A folder moved in later brings its files.
  const std::string moved = dir.File("moved");
  ASSERT_TRUE(CreateDirectoryA(moved.c_str(), nullptr));
  WriteFile(moved + "\\inside.asp", "x");
  ASSERT_TRUE(MoveFileA(moved.c_str(), dir.File("absent\\moved").c_str()));
  ASSERT_TRUE(WaitFor([&] { return PendingCount(list) > 1; }));
  EXPECT_EQ(dir.File("absent\\moved\\inside.asp"), PendingFiles(list)[1]);
  EXPECT_TRUE(watcher.Stop());
  EXPECT_EQ(1, messages.load());
  EXPECT_FALSE(watcher.Watching());
}

// The watched folder itself renamed away while it is watched: told once (message and log
// line), and watched again with a rescan once a folder of that name is back. (A folder deleted
// under the open handle stays, under its name, until that handle closes; Windows says so through
// the handle's delete-pending flag, which Wine 8 does not report, so that case is not run here.)
TEST_F(Win32Webguard, AWatchedFolderRenamedAwayIsToldAndWatchedAgainWhenBack) {
  const std::string site = dir.File("site");
  for (bool renamed : {true}) {
    SCOPED_TRACE(renamed);
    ASSERT_TRUE(CreateDirectoryA(site.c_str(), nullptr));
    std::atomic<int> messages{0};
    CWatchReports reports;
    reports.message = [&](const std::string& text) {
      if (text == kWatchLostMessage + site) ++messages;
    };
    watcher.SetReports(reports);
    ASSERT_NE(nullptr, watcher.Start(site, &list, kTypes, 5));
    watcher.bEnabled = 1;
    ASSERT_TRUE(WaitFor([&] { return watcher.Watching(); }));
    Sleep(300);
    if (renamed) {
      ASSERT_TRUE(MoveFileA(site.c_str(), dir.File("away").c_str()));
    } else {
      ASSERT_TRUE(RemoveDirectoryA(site.c_str()));
    }
    ASSERT_TRUE(WaitFor([&] { return messages > 0; })) << "the loss was not told";
    EXPECT_FALSE(watcher.Watching());
    const std::string staging = dir.File("staging");
    ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
    WriteFile(staging + "\\back.php", "x");
    ASSERT_TRUE(MoveFileA(staging.c_str(), site.c_str()));
    ASSERT_TRUE(WaitFor([&] { return watcher.Watching() && PendingCount(list) > 0; }));
    EXPECT_EQ(std::vector<std::string>{site + "\\back.php"}, PendingFiles(list));
    EXPECT_EQ(1, messages.load());
    EXPECT_TRUE(watcher.Stop());
    ClearList(list);
    ASSERT_TRUE(DeleteFileA((site + "\\back.php").c_str()));
    ASSERT_TRUE(RemoveDirectoryA(site.c_str()));
    if (renamed) {
      ASSERT_TRUE(RemoveDirectoryA(dir.File("away").c_str()));
    }
  }
  const std::string log = WatchLogs();
  EXPECT_NE(std::string::npos, log.find(kWatchLostLogNote)) << log;
}

// A watch thread stuck in a report (a window that does not answer) does not hold Stop past its
// bound, and what the thread uses stays in place until it ends.
TEST_F(Win32Webguard, StopReturnsWithinItsBoundFromAStuckThreadAndFreesNothingUnderIt) {
  const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> stuck{false};
  CWatchReports reports;
  reports.watching = [&](bool) {
    stuck = true;
    WaitForSingleObject(release, 30000);
  };
  watcher.SetReports(reports);
  ASSERT_NE(nullptr, watcher.Start(dir.Path(), &list, kTypes, 5));
  ASSERT_TRUE(WaitFor([&] { return stuck.load(); }));
  const HANDLE thread = watcher.hThread;
  const HANDLE folder = watcher.hDir;
  const DWORD start = GetTickCount();
  EXPECT_FALSE(watcher.Stop());
  const DWORD took = GetTickCount() - start;
  EXPECT_LT(took, kWatcherStopWaitMs + 2000);
  EXPECT_GE(took, kWatcherStopWaitMs - 100);
  // Still the thread's: neither its handle nor the folder were closed under it.
  EXPECT_EQ(thread, watcher.hThread);
  EXPECT_EQ(folder, watcher.hDir);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(GetFileInformationByHandle(folder, &info));
  SetEvent(release);
  EXPECT_TRUE(watcher.Stop(15000));  // ends by itself once the report returns
  EXPECT_EQ(nullptr, watcher.hThread);
  EXPECT_EQ(INVALID_HANDLE_VALUE, watcher.hDir);
  CloseHandle(release);
}

TEST_F(Win32Webguard, SignatureLibraryHandsOutItsList) {
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  std::vector<const char*> entries(kSignatureSlots, nullptr);
  int count = 0;
  ASSERT_TRUE(CWin32ScriptLibrary().FetchSignatures(entries.data(), &count));
  EXPECT_GT(count, 100);
  EXPECT_EQ(static_cast<size_t>(count), EffectiveSignatures(entries.data(), count).size());
  FreeScriptLibrary();
  EXPECT_FALSE(CWin32ScriptLibrary().FetchSignatures(entries.data(), &count));
}

TEST_F(Win32Webguard, ScanQueuesEveryFileAndCheckerMarksOnlyTheShell) {
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  ASSERT_TRUE(CreateDirectoryA(dir.File("up").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.File("up\\deep").c_str(), nullptr));
  WriteFile(dir.File("index.php"), "<?php echo 'hello'; ?>\r\n");
  WriteFile(dir.File("up\\x.php"), "<?php\r\n@eval($_POST['pass']);\r\n?>");
  WriteFile(dir.File("up\\deep\\logo.gif"), "GIF89a");
  WriteFile(dir.File("up\\deep\\note.txt"), "Execute(Request(\"a\")) \x1A after");
  CRealPorts real;
  CRecordingView view;
  view.folder = dir.Path();
  g_bScanning = 1;
  ScanWebFolder(real.ports, view);
  EXPECT_EQ(0, g_bScanning.load());
  std::vector<std::string> queued = PendingFiles(real.pending);
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ((std::vector<std::string>{dir.File("index.php"), dir.File("up\\deep\\logo.gif"),
                                      dir.File("up\\deep\\note.txt"), dir.File("up\\x.php")}),
            queued);
  EXPECT_EQ("扫描", real.pending[0]->strAction);

  CScriptChecker checker(real.ports);
  checker.CheckPendingBatch(view);
  std::sort(view.files.begin(), view.files.end());
  EXPECT_EQ((std::vector<std::string>{dir.File("up\\deep\\note.txt"), dir.File("up\\x.php")}),
            view.files);
  EXPECT_EQ("可疑", view.types[0]);
  EXPECT_TRUE(real.pending.empty());
  FreeScriptLibrary();
}

TEST_F(Win32Webguard, ShellsBehindLeadingBytesAndMarksAreFoundThroughTheSystemsFiles) {
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  const std::string shell = "<?php @eval($_POST[\"acc\"]); ?>";
  const std::string fronts[] = {std::string(1, '\0'), "\x1A", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF",
                                std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)};
  CRealPorts real;
  CScriptChecker checker(real.ports);
  for (size_t i = 0; i < std::size(fronts); ++i) {
    const std::string path = dir.File("front" + std::to_string(i) + ".php");
    WriteFile(path, fronts[i] + shell);
    EXPECT_TRUE(checker.IsScriptSuspicious(path)) << i;
  }
  // A file named like a device, or with a trailing dot, is read by its exact name.
  for (const char* name : {"nul.php", "con.asp", "x.php."}) {
    const std::u16string exact = ExtendedPath(real.files.WidePath(dir.File(name)));
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(exact.c_str()), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << name;
    DWORD put = 0;
    ::WriteFile(file, shell.data(), static_cast<DWORD>(shell.size()), &put, nullptr);
    CloseHandle(file);
    EXPECT_TRUE(checker.IsScriptSuspicious(dir.File(name))) << name;
    EXPECT_TRUE(DeleteFileW(reinterpret_cast<const wchar_t*>(exact.c_str()))) << name;
  }
  // A path longer than MAX_PATH is read through its long form.
  std::string deep = dir.Path();
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(ExtendedPath(real.files.WidePath(deep)).c_str()),
                                 nullptr));
  }
  const std::u16string longFile = ExtendedPath(real.files.WidePath(deep + "\\x.php"));
  const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(longFile.c_str()), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD written = 0;
  ::WriteFile(h, shell.data(), static_cast<DWORD>(shell.size()), &written, nullptr);
  CloseHandle(h);
  EXPECT_TRUE(checker.IsScriptSuspicious(deep + "\\x.php"));
  // Removed here, deepest first: the scratch folder's own clean-up cannot reach past MAX_PATH.
  EXPECT_TRUE(DeleteFileW(reinterpret_cast<const wchar_t*>(longFile.c_str())));
  while (deep.size() > dir.Path().size()) {
    EXPECT_TRUE(RemoveDirectoryW(reinterpret_cast<const wchar_t*>(ExtendedPath(real.files.WidePath(deep)).c_str())));
    deep.resize(deep.rfind('\\'));
  }
  // A file gone (or its folder), one that cannot be read, and a folder, are told apart from
  // clean files.
  uint64_t digest = 0;
  EXPECT_EQ(CheckOutcome::kGone, checker.CheckFile(CWebFile{dir.File("gone.php"), {}}, &digest));
  EXPECT_EQ(CheckOutcome::kGone, checker.CheckFile(CWebFile{dir.File("nofolder\\gone.php"), {}}, &digest));
  EXPECT_EQ(CheckOutcome::kUnreadable, checker.CheckFile(CWebFile{dir.Path(), {}}, &digest));
  WriteFile(dir.File("locked.php"), "<?php echo 1; ?>");
  const HANDLE locked = CreateFileA(dir.File("locked.php").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  EXPECT_EQ(CheckOutcome::kUnreadable, checker.CheckFile(CWebFile{dir.File("locked.php"), {}}, &digest));
  CloseHandle(locked);
  WriteFile(dir.File("clean.php"), "<?php echo 1; ?>");
  EXPECT_EQ(CheckOutcome::kClean, checker.CheckFile(CWebFile{dir.File("clean.php"), {}}, &digest));
  FreeScriptLibrary();
}

TEST_F(Win32Webguard, GuardStartsWatcherAndCheckerAndScans) {
  g_Settings.watchfilepath = dir.Path();
  g_Settings.watchfileext = {"asp", "", "", "php", ""};
  WriteFile(dir.File("old.asp"), "<%execute request(\"c\")%>");
  // The window the results go to: a scan ends its run only while its window exists.
  const HWND window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  CWebGuard guard;
  ASSERT_TRUE(guard.Create(window));
  // Backup semantics read a file whatever its access list only with the right enabled.
  EXPECT_TRUE(OwnPrivilegeEnabled("SeBackupPrivilege"));
  EXPECT_TRUE(guard.StartUploadProtection());
  EXPECT_TRUE(guard.UploadProtecting());
  EXPECT_NE(nullptr, g_hScriptLib);
  guard.ToggleFolderScan(dir.Path());
  EXPECT_EQ(1, g_bScanning.load());
  guard.StartCheckerOnce();
  EXPECT_TRUE(guard.CheckerStarted());
  ASSERT_TRUE(WaitFor([&] { return !guard.Results()->Rows().empty(); }, 30000));
  const auto rows = guard.Results()->Rows();
  EXPECT_EQ("0", rows[0].strId);
  EXPECT_EQ(dir.File("old.asp"), rows[0].strFile);
  EXPECT_EQ("可疑", rows[0].strType);
  ASSERT_TRUE(WaitFor([] { return g_bScanning == 0; }));  // the scan ends by itself
  guard.Destroy();
  EXPECT_FALSE(guard.UploadProtecting());
  EXPECT_EQ(nullptr, g_hScriptLib);
  EXPECT_EQ(0, g_bScanning.load());
  DestroyWindow(window);
}

TEST_F(Win32Webguard, CheckerOfAGoneGuardKeepsItsLibraryAndChecksNoMore) {
  g_Settings.watchfilepath = dir.Path();
  WriteFile(dir.File("s.php"), "<?php eval($_POST['x']); ?>");
  CWebGuard webGuard;
  ASSERT_TRUE(webGuard.Create(nullptr));
  // With a file pending and the list held, the checker waits for the lock.
  WaitForSingleObject(g_hWatchFileMutex, INFINITE);
  g_WatchFileList.push_back(MakeWatcherFile(dir.File("s.php"), kActionScanned, "t"));
  webGuard.StartCheckerOnce();
  Sleep(300);
  webGuard.Destroy();
  EXPECT_EQ(nullptr, g_hScriptLib);
  EXPECT_NE(nullptr, GetModuleHandleA(kScriptLibraryName));  // the checker's own reference
  ReleaseMutex(g_hWatchFileMutex);
  // It sees its guard gone: the file stays for the next checker, and the library goes with it.
  EXPECT_TRUE(WaitFor([] { return GetModuleHandleA(kScriptLibraryName) == nullptr; }));
  EXPECT_EQ(1u, PendingCount(g_WatchFileList));
  EXPECT_TRUE(webGuard.Results()->Rows().empty());
  CWatchFileMutexLock lock;
  CWatchListGuard guard(lock);
  g_WatchFileList.clear();
}

// A site of 5,000 files scanned while the checker runs beside the scan, as in the program but
// without the scan's 60 ms pause (which alone makes 5 minutes; the window's own scan is in
// website_protection_win32_test.cpp): the list ends with exactly the planted shells.
TEST_F(Win32Webguard, FiveThousandFileScanListsExactlyThePlantedShells) {
  constexpr int kFiles = 5000, kFolders = 25;
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  std::set<std::string> planted;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string sub = dir.File("d" + std::to_string(folder));
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    for (int i = 0; i < kFiles / kFolders; ++i) {
      const int n = folder * (kFiles / kFolders) + i;
      static const char* const kKinds[] = {".php", ".html", ".asp", ".txt", ".js"};
      std::string path = sub + "\\f" + std::to_string(n) + kKinds[n % 5];
      if (n % 173 == 17) {  // 29 shells, of every type
        if (n == 17) path = sub + "\\x&y#z.asp";
        WriteFile(path, n % 2 ? "<?php eval($_POST['x']); ?>\r\n" : "<%execute request(\"c\")%>\r\n");
        planted.insert(path);
      } else {
        WriteFile(path, "<?php echo 'hello " + std::to_string(n) + "'; ?>\r\n<p>page</p>\r\n");
      }
    }
  }
  ASSERT_EQ(29u, planted.size());

  CWin32WebFileSystem scanFiles, checkFiles;
  CWin32ScriptLibrary scanLibrary, checkLibrary;
  CSystemClock clock;
  CNoPause noPause;
  CWin32Sleeper sleeper;
  CWatchFileMutexLock lock;
  CWatcherFileList pending;
  std::atomic<bool> stop{false};
  CWebGuardPorts scanPorts{scanFiles, scanLibrary, clock, noPause, lock, pending};
  CWebGuardPorts checkPorts{checkFiles, checkLibrary, clock, sleeper, lock, pending, &stop};
  CGuardResults results(std::make_unique<CQuietWindow>());
  results.SetFolder(dir.Path());
  CCheckerRun run{&checkPorts, &results};
  const HANDLE checker = CreateThread(nullptr, 0, RunChecker, &run, 0, nullptr);
  ASSERT_NE(nullptr, checker);

  const DWORD started = GetTickCount();
  g_bScanning = 1;
  const std::unique_ptr<IWebGuardView> view = results.ScanView(std::make_shared<std::atomic<bool>>(false));
  ScanWebFolder(scanPorts, *view);
  EXPECT_EQ(0, g_bScanning.load());
  // The checker takes the list over at once and lists the shells as it reaches them.
  const bool drained = WaitFor(
      [&] { return PendingCount(pending) == 0 && results.Rows().size() >= planted.size(); }, 120000);
  Sleep(500);  // a row too many would come meanwhile
  std::printf("5,000 files queued and checked in %lu ms\n", static_cast<unsigned long>(GetTickCount() - started));
  stop = true;
  WaitForSingleObject(checker, 10000);
  CloseHandle(checker);
  FreeScriptLibrary();
  ASSERT_TRUE(drained);

  const auto rows = results.Rows();
  std::set<std::string> listed;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::to_string(i), rows[i].strId);
    EXPECT_EQ("可疑", rows[i].strType);
    EXPECT_EQ(17u, rows[i].strTime.size());  // "%y.%m.%d %H:%M:%S"
    listed.insert(rows[i].strFile);
  }
  EXPECT_EQ(planted.size(), rows.size());
  EXPECT_EQ(planted, listed);
}

// The whole-site scan's time: not in the test command (it reads a generated tree of 35,000
// files); webguard/bench/wine_scan_bench.sh makes the tree and runs this with
// --gtest_also_run_disabled_tests. The scan and the checker run as in the program (background
// mode, no pause between files) until every file was read for its check.
TEST_F(Win32Webguard, DISABLED_WholeSiteScanTime) {
  const char* tree = std::getenv("TAVRICK_SCAN_TREE");
  if (!tree) GTEST_SKIP() << "TAVRICK_SCAN_TREE names no folder";
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  class CCountingFiles : public CWin32WebFileSystem {
   public:
    std::atomic<long> reads{0};
    std::atomic<long long> bytes{0};
    bool ReadPieces(const CWebFile& file, const std::function<bool(const char*, size_t)>& sink) override {
      const bool read = CWin32WebFileSystem::ReadPieces(file, [&](const char* data, size_t size) {
        bytes += static_cast<long long>(size);
        return sink(data, size);
      });
      ++reads;
      return read;
    }
  };
  CWin32WebFileSystem scanFiles;
  CCountingFiles checkFiles;
  std::vector<CWebFile> all;
  ASSERT_TRUE(ListFilesRecursive(scanFiles, CWebFile{tree, scanFiles.WidePath(tree)}, &all));
  CWin32ScriptLibrary scanLibrary, checkLibrary;
  CSystemClock clock;
  CWin32Sleeper sleeper;
  CWatchFileMutexLock lock;
  CWatcherFileList pending;
  std::atomic<bool> stop{false};
  CWebGuardPorts scanPorts{scanFiles, scanLibrary, clock, sleeper, lock, pending, nullptr, nullptr, nullptr,
                           SetBackgroundMode};
  CWebGuardPorts checkPorts{checkFiles, checkLibrary, clock, sleeper, lock, pending, &stop, nullptr, nullptr,
                            SetBackgroundMode};
  CGuardResults results(std::make_unique<CQuietWindow>());
  results.SetFolder(tree);
  FILETIME created, exited, kernel0, user0, kernel1, user1;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel0, &user0);
  const DWORD started = GetTickCount();
  CCheckerRun run{&checkPorts, &results};
  const HANDLE checker = CreateThread(nullptr, 0, RunChecker, &run, 0, nullptr);
  ASSERT_NE(nullptr, checker);
  g_bScanning = 1;
  const std::unique_ptr<IWebGuardView> view = results.ScanView(std::make_shared<std::atomic<bool>>(false));
  ScanWebFolder(scanPorts, *view);
  const DWORD queued = GetTickCount() - started;
  const bool done = WaitFor([&] { return checkFiles.reads >= static_cast<long>(all.size()); }, 600000);
  const DWORD elapsed = GetTickCount() - started;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel1, &user1);
  stop = true;
  WaitForSingleObject(checker, 10000);
  CloseHandle(checker);
  FreeScriptLibrary();
  auto seconds = [](const FILETIME& a, const FILETIME& b) {
    const auto value = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(value(b) - value(a)) / 1e7;
  };
  std::printf("whole-site scan: %zu files, %.0f MB read, queued in %.1f s, all checked in %.1f s; process CPU %.1f s "
              "user + %.1f s kernel; %zu rows\n",
              all.size(), static_cast<double>(checkFiles.bytes) / 1e6, queued / 1000.0, elapsed / 1000.0,
              seconds(user0, user1), seconds(kernel0, kernel1), results.Rows().size());
  EXPECT_TRUE(done);
}

// An idle checker sleeps on the wake event instead of looking every 30 ms; the watcher's queued
// upload wakes it at once, and so does a stop.
TEST_F(Win32Webguard, IdleCheckerSleepsUntilTheWatcherQueuesAFileOrItIsStopped) {
  LoadScriptLibrary();
  ASSERT_NE(nullptr, g_hScriptLib);
  StartWatching();
  CWin32WebFileSystem files;
  CWin32ScriptLibrary library;
  CSystemClock clock;
  CNoPause noSettle;  // the upload's 20-second settle wait is not what is measured here
  CCountingLock lock;
  CWatchFileWake wake;
  std::atomic<bool> stop{false};
  CWebGuardPorts ports{files, library, clock, noSettle, lock, list, &stop, &wake};
  CGuardResults results(std::make_unique<CQuietWindow>());
  CCheckerRun run{&ports, &results};
  const HANDLE checker = CreateThread(nullptr, 0, RunChecker, &run, 0, nullptr);
  ASSERT_NE(nullptr, checker);

  Sleep(1000);
  EXPECT_LE(lock.taken.load(), 2);  // one look, then asleep (a 30 ms poll would look 30 times)
  // The idle wait is 5 s: a row much sooner than that came from the watcher's signal.
  // Whole when it appears (moved in from a type not watched): no settle wait is needed.
  WriteFile(dir.File("up.txt"), "<?php eval($_POST['x']); ?>");
  const DWORD written = GetTickCount();
  ASSERT_TRUE(MoveFileA(dir.File("up.txt").c_str(), dir.File("up.php").c_str()));
  ASSERT_TRUE(WaitFor([&] { return results.RowCount() == 1; }, 10000))
      << "looks " << lock.taken.load() << ", pending " << PendingCount(list);
  const DWORD latency = GetTickCount() - written;
  EXPECT_LT(latency, 3500u);
  EXPECT_EQ(dir.File("up.php"), results.Rows()[0].strFile);

  Sleep(200);
  const DWORD stopped = GetTickCount();
  stop = true;
  WakeWatchFileChecker();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(checker, 10000));
  const DWORD ended = GetTickCount() - stopped;
  EXPECT_LT(ended, 2000u);
  std::printf("row %lu ms after the upload, checker ended %lu ms after the stop\n",
              static_cast<unsigned long>(latency), static_cast<unsigned long>(ended));
  CloseHandle(checker);
  FreeScriptLibrary();
}

}  // namespace
