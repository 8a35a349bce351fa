#include "remote/reboot_win32.h"

#include <windows.h>

#include "common/token_privilege_win32.h"

void RebootThisServer() {
  EnableOwnPrivilege("SeShutdownPrivilege");
  ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_APPLICATION);
}
