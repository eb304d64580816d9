// The owning wrappers of the Windows back end, one name for each kind of
// native handle, so that every handle is released on every path by the call
// that belongs to it.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <winhttp.h>

#include "util/unique_handle.h"

namespace pemra::win32 {

namespace closing {
inline void handle(HANDLE h) { CloseHandle(h); }
inline void gdiObject(HGDIOBJ h) { DeleteObject(h); }
inline void memoryDc(HDC h) { DeleteDC(h); }
inline void screenDc(HDC h) { ReleaseDC(nullptr, h); }
inline void icon(HICON h) { DestroyIcon(h); }
inline void menu(HMENU h) { DestroyMenu(h); }
inline void internet(HINTERNET h) { WinHttpCloseHandle(h); }
inline void algorithm(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
inline void hash(BCRYPT_HASH_HANDLE h) { BCryptDestroyHash(h); }
inline void key(BCRYPT_KEY_HANDLE h) { BCryptDestroyKey(h); }
template <typename T>
inline void local(T* p) {
  LocalFree(p);
}
}  // namespace closing

// Kernel objects: files, events, processes, threads, mutexes. A call that
// reports failure as INVALID_HANDLE_VALUE goes through orNull first.
using Handle = UniqueHandle<HANDLE, closing::handle>;
inline HANDLE orNull(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

// GDI objects. A bitmap or font must be selected out of its context first.
using Bitmap = UniqueHandle<HBITMAP, closing::gdiObject>;
using Font = UniqueHandle<HFONT, closing::gdiObject>;
using Brush = UniqueHandle<HBRUSH, closing::gdiObject>;
// A context of CreateCompatibleDC, and the screen's of GetDC(nullptr).
using MemoryDc = UniqueHandle<HDC, closing::memoryDc>;
using ScreenDc = UniqueHandle<HDC, closing::screenDc>;

// An icon made from bytes (never a shared one of LoadIcon), and a menu.
using Icon = UniqueHandle<HICON, closing::icon>;
using Menu = UniqueHandle<HMENU, closing::menu>;

// WinHTTP sessions, connections and requests.
using Internet = UniqueHandle<HINTERNET, closing::internet>;

// A CNG algorithm provider and a hash object made from it; the hash goes first.
using Algorithm = UniqueHandle<BCRYPT_ALG_HANDLE, closing::algorithm>;
using Hash = UniqueHandle<BCRYPT_HASH_HANDLE, closing::hash>;
// A key imported into a provider; it goes before the provider.
using Key = UniqueHandle<BCRYPT_KEY_HANDLE, closing::key>;

// Memory the system allocated for a result (FormatMessageW's text,
// CommandLineToArgvW's list, DPAPI's output).
template <typename T>
using LocalMemory = UniqueHandle<T*, closing::local<T>>;

}  // namespace pemra::win32
