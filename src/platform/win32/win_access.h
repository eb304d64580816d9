// Screen readers' view of a layered window: an MSAA IAccessible tree over
// the core's AccessNode tree, answered to WM_GETOBJECT, and the focus event
// that makes a reader speak the object that got the focus.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/window.h"

namespace pemra::win32 {

// What the accessible objects of one window read. The objects may outlive
// the window (a reader keeps them): once detached they answer that they are
// no longer connected.
class AccessSource {
 public:
  AccessSource(HWND h, platform::WindowEvents& events) : hwnd_(h), events_(&events) {}
  std::optional<platform::AccessNode> tree();
  HWND hwnd();
  void detach();

 private:
  std::mutex mu_;
  HWND hwnd_;
  platform::WindowEvents* events_;
};

// The reply to WM_GETOBJECT for OBJID_CLIENT; absent when the window has no
// tree of its own (DefWindowProc answers then).
std::optional<LRESULT> answerGetObject(const std::shared_ptr<AccessSource>& src, WPARAM wp);

// The child id under which the object `id` of the tree is announced and found.
LONG accessChildId(int id);

}  // namespace pemra::win32
