// A program's resources: dialog templates, menus, accelerator tables, string
// tables and images, written as C++ tables and registered once for the
// program's module instance.
//
// A program keeps its resources in its own `resources/` folder as one
// `ResourceModule` and registers it at start-up, before its first window:
//
//   RegisterResourceModule(GetModuleHandleA(nullptr), kConsoleResources);
//
// Dialog templates are in dialog units, exactly as a resource script gives
// them; the dialog manager converts them with the dialog font's base units.
// Texts keep their `&` mnemonics and `\t` key hints. Ids are the 16-bit
// resource ids the programs use with MAKEINTRESOURCEA; a name of the form
// "#123" means id 123.
//
// Thread contract: RegisterResourceModule copies the tables and may be called
// from any thread; registering again for the same instance replaces the
// earlier module for later lookups. Lookups are safe from any thread at any
// time; a pointer returned by a lookup stays valid for the process's life
// (replaced modules are kept, never freed).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace platform::ui {

// One control of a dialog template. `class_name` is a registered window
// class ("BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR",
// "msctls_progress32", ...) or one of the predefined class atoms 0x0080 to
// 0x0085 given as MAKEINTRESOURCEA(atom). A STATIC with SS_ICON or SS_BITMAP
// shows the image resource `image_id` (its text is then ignored).
struct DialogItemTemplate {
  const char* class_name = "STATIC";
  const char* text = "";
  int id = -1;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  DWORD style = 0;  // WS_CHILD and WS_VISIBLE are the template's to give
  DWORD ex_style = 0;
  WORD image_id = 0;
};

// A dialog template. `style` is the dialog window's style (DS_*, WS_*); the
// font is used when DS_SETFONT is in the style (else the system's dialog
// font). `menu_id` names a menu resource for a dialog with a menu bar.
struct DialogTemplate {
  WORD id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  const char* caption = "";
  const char* font_name = "MS Sans Serif";
  WORD font_size = 8;  // points
  WORD menu_id = 0;
  std::vector<DialogItemTemplate> items{};
};

// One item of a menu template. `text` nullptr (or MF_SEPARATOR in `flags`)
// makes a separator. MF_POPUP items carry their sub-menu in `items` and no
// command. `flags` takes MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR,
// MF_POPUP, MF_MENUBREAK, MF_MENUBARBREAK, MF_HELP and MF_OWNERDRAW.
struct MenuItemTemplate {
  const char* text = nullptr;
  UINT command = 0;
  UINT flags = 0;
  std::vector<MenuItemTemplate> items{};
};

// A menu resource: the items of its top level (a menu bar, or the holder of
// the pop-ups that a program shows with GetSubMenu(menu, 0)).
struct MenuTemplate {
  WORD id = 0;
  std::vector<MenuItemTemplate> items{};
};

// One accelerator: `flags` of FVIRTKEY, FSHIFT, FCONTROL, FALT (Menu.h);
// `key` a virtual-key code with FVIRTKEY, else a character code.
struct AcceleratorTemplate {
  BYTE flags = 0;
  WORD key = 0;
  WORD command = 0;
};

struct AcceleratorTableTemplate {
  WORD id = 0;
  std::vector<AcceleratorTemplate> entries{};
};

struct StringTemplate {
  UINT id = 0;
  const char* text = "";
};

// What an image resource is: a bitmap, an icon, a cursor or the frames of an
// animation (an AVI resource of the Windows design; one PNG per frame).
enum class ImageKind { kBitmap, kIcon, kCursor, kAnimation };

// The bytes of one PNG image. The bytes are not copied: they live in the
// program (generated arrays or embedded files) for its whole run.
struct ImageBytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

struct ImageTemplate {
  WORD id = 0;
  ImageKind kind = ImageKind::kBitmap;
  std::vector<ImageBytes> frames{};  // one for a bitmap, an icon or a cursor
};

struct ResourceModule {
  std::vector<DialogTemplate> dialogs;
  std::vector<MenuTemplate> menus;
  std::vector<AcceleratorTableTemplate> accelerators;
  std::vector<StringTemplate> strings;
  std::vector<ImageTemplate> images;
};

// The program's own module instance for nullptr (always the same non-null
// handle in a process); nullptr for any other module name.
HMODULE GetModuleHandleA(LPCSTR module_name);

// Registers (or replaces) the resources of `instance`. The tables are copied
// (image bytes are referenced, see ImageBytes).
void RegisterResourceModule(HINSTANCE instance, const ResourceModule& module);
// Forgets the resources of `instance`; later lookups fail.
void UnregisterResourceModule(HINSTANCE instance);

// The last error (Kernel.h's GetLastError) of a load whose resource is
// missing: DialogBoxParamA, CreateDialogParamA, LoadMenuA, LoadAcceleratorsA.
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

namespace detail {

// The resource id that `name` gives: an integer resource, or "#123".
// Returns false for any other name.
bool ResourceIdFromName(LPCSTR name, WORD* id);

// Lookups; nullptr when the instance has no module or no such resource.
const DialogTemplate* FindDialogResource(HINSTANCE instance, WORD id);
const MenuTemplate* FindMenuResource(HINSTANCE instance, WORD id);
const AcceleratorTableTemplate* FindAcceleratorResource(HINSTANCE instance, WORD id);
const StringTemplate* FindStringResource(HINSTANCE instance, UINT id);
const ImageTemplate* FindImageResource(HINSTANCE instance, UINT id, ImageKind kind);

}  // namespace detail

}  // namespace platform::ui
