// Windows only: binds this program's calls of the system functions to the
// simulated bus.
//
// Code compiled against the system's headers calls a DLL function through
// its import slot, the pointer __imp_<name> that the loader fills in from
// the import table. Defining those slots here, pointing at the bus's own
// definitions, makes the linker take them before the system's import
// libraries are searched, so neither kernel32's, user32's, setupapi's, cfgmgr32's nor hid's entry
// for these names ends up in the program. (Defining the functions alone is
// not enough: the import library's member that provides __imp_<name> also
// defines <name>, and the two definitions clash.)
//
// The slots are the program's, not a module's: every object linked into the
// same .exe that calls one of these functions gets the bus. Test programs on
// the bus therefore take the C++ runtime and GoogleTest as DLLs, which keep
// their own import tables; scripts/windows-check verifies from the link map
// that nothing else in the .exe calls these names.
//
// GetLastError stays the system's: the bus sets the thread's last error with
// SetLastError. So does GetCurrentProcessId. The Restart Manager's calls
// need no slot: restartmanager.h declares them without dllimport, so a call
// of one is a direct call, which the bus's definition takes.
#include "hid/ApiDeclarations.h"

static_assert(sizeof(void*) == 8, "import slot names are those of 64-bit Windows");

#define VELMORA_IMPORT_SLOT(function) extern "C" decltype(&::function) const __imp_##function = &::function

VELMORA_IMPORT_SLOT(HidD_GetHidGuid);
VELMORA_IMPORT_SLOT(HidD_GetAttributes);
VELMORA_IMPORT_SLOT(HidD_FlushQueue);
VELMORA_IMPORT_SLOT(HidD_GetPreparsedData);
VELMORA_IMPORT_SLOT(HidD_FreePreparsedData);
VELMORA_IMPORT_SLOT(HidP_GetCaps);
VELMORA_IMPORT_SLOT(HidD_GetSerialNumberString);
VELMORA_IMPORT_SLOT(HidD_GetProductString);
VELMORA_IMPORT_SLOT(HidD_GetManufacturerString);

VELMORA_IMPORT_SLOT(SetupDiGetClassDevsA);
VELMORA_IMPORT_SLOT(SetupDiEnumDeviceInterfaces);
VELMORA_IMPORT_SLOT(SetupDiGetDeviceInterfaceDetailA);
VELMORA_IMPORT_SLOT(SetupDiDestroyDeviceInfoList);
VELMORA_IMPORT_SLOT(CM_Get_Parent);
VELMORA_IMPORT_SLOT(CM_Get_DevNode_Registry_PropertyA);

VELMORA_IMPORT_SLOT(CreateFileA);
VELMORA_IMPORT_SLOT(CloseHandle);
VELMORA_IMPORT_SLOT(CreateEventA);
VELMORA_IMPORT_SLOT(ResetEvent);
VELMORA_IMPORT_SLOT(WriteFile);
VELMORA_IMPORT_SLOT(ReadFile);
VELMORA_IMPORT_SLOT(GetOverlappedResult);
VELMORA_IMPORT_SLOT(WaitForSingleObject);
VELMORA_IMPORT_SLOT(CancelIo);
VELMORA_IMPORT_SLOT(Sleep);
VELMORA_IMPORT_SLOT(QueryPerformanceCounter);
VELMORA_IMPORT_SLOT(QueryPerformanceFrequency);

VELMORA_IMPORT_SLOT(RegisterDeviceNotificationA);
VELMORA_IMPORT_SLOT(UnregisterDeviceNotification);
