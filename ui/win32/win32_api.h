// The Win32 headers as the Windows back end uses them: the narrow ("A") calls
// named explicitly, and without the macros that would rename the window layer's
// own names (IDOK and IDCANCEL, Dialog::MessageBox, Dialog::SetWindowText and
// the like). Include it before any header of the window layer.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#undef IDOK
#undef IDCANCEL
#undef MessageBox
#undef GetDlgItemText
#undef SetDlgItemText
#undef SetWindowText
#undef GetWindowText
