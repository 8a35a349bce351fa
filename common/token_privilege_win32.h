#pragma once
// Privileges of the process's own token that an administrator holds but Windows leaves
// disabled until asked (the backup right to read any file, the right to restart).

// Enables the named privilege (e.g. "SeBackupPrivilege") in this process's token; true when it
// is enabled afterwards, false when the token does not hold it (not elevated) or the call fails.
bool EnableOwnPrivilege(const char* name);

// Whether the named privilege is enabled in this process's token now.
bool OwnPrivilegeEnabled(const char* name);
