// What a screen reader finds in the real panel under Windows: the panel is
// shown with two cards, then, as a reader does from outside, the window is
// found by its class, its accessible object taken with AccessibleObjectFromWindow,
// and the tree walked with accChildCount, accChild, accName, accRole, accState
// and accLocation; every name is compared with the rows the panel shows. A key
// then moves the focus, which must raise EVENT_OBJECT_FOCUS for the new row and
// show as its focused state. Prints one line per fault; exit code 0 when none.
#include <oleacc.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "context/app.h"
#include "panel/panel.h"
#include "util/utf.h"

namespace {

int faults = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  ++faults;
  std::printf("FAULT: %s\n", what.c_str());
  std::fflush(stdout);
}

std::string utf8(BSTR b) {
  if (!b) return {};
  std::u16string u(reinterpret_cast<const char16_t*>(b), SysStringLen(b));
  return pemra::utf16ToUtf8(u);
}

VARIANT childVar(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::string nameOf(IAccessible* a, long child = CHILDID_SELF) {
  BSTR b = nullptr;
  if (FAILED(a->get_accName(childVar(child), &b))) return "<no name>";
  std::string s = utf8(b);
  SysFreeString(b);
  return s;
}

long roleOf(IAccessible* a) {
  VARIANT r;
  VariantInit(&r);
  if (FAILED(a->get_accRole(childVar(CHILDID_SELF), &r)) || r.vt != VT_I4) return -1;
  return r.lVal;
}

long stateOf(IAccessible* a) {
  VARIANT r;
  VariantInit(&r);
  if (FAILED(a->get_accState(childVar(CHILDID_SELF), &r)) || r.vt != VT_I4) return -1;
  return r.lVal;
}

long childCount(IAccessible* a) {
  long n = -1;
  if (FAILED(a->get_accChildCount(&n))) return -1;
  return n;
}

IAccessible* childOf(IAccessible* a, long i) {
  IDispatch* d = nullptr;
  if (a->get_accChild(childVar(i), &d) != S_OK || !d) return nullptr;
  IAccessible* c = nullptr;
  d->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&c));
  d->Release();
  return c;
}

pemra::Item row(const char* title, const char* flow) {
  pemra::Item it;
  it.Title = title;
  it.FlowName = flow;
  it.URL = "https://portal.example.edu/";
  return it;
}

struct FocusEvents {
  std::vector<LONG> children;
  HWND hwnd = nullptr;
} focusEvents;

void CALLBACK onFocusEvent(HWINEVENTHOOK, DWORD event, HWND h, LONG obj, LONG child, DWORD, DWORD) {
  if (event == EVENT_OBJECT_FOCUS && h == focusEvents.hwnd && obj == OBJID_CLIENT)
    focusEvents.children.push_back(child);
}

void pump(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main() {
  using namespace std::chrono_literals;
  auto os = pemra::platform::makeNativePlatform();
  auto* app = new pemra::App(*os);  // left to the end of the process, as in the program
  auto* panel = new pemra::Panel(*app);
  panel->lastCheckText = [] { return std::string("09:00"); };
  panel->openLink = [](const std::string&) {};
  panel->startPanel();
  for (int i = 0; i < 3000 && !panel->window(); ++i) std::this_thread::sleep_for(10ms);
  if (!panel->window()) {
    std::puts("FAULT: no panel window");
    return 1;
  }
  const std::vector<pemra::Item> pending{row("Latin title ABC", "Travel"),
                                         row("文件编辑测试", "请假审批"),
                                         row("Latin title XYZ", "Leave")};
  const std::vector<pemra::Item> notices{row("关于开展校园网络设备巡检的通知", "网络中心")};
  panel->panelUpdate(pending, true);
  panel->noticeUpdate(notices, true);

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HWND hwnd = FindWindowW(L"RavoApprovalPanel", L"Pemra");
  check(hwnd != nullptr, "FindWindow finds the panel");
  if (!hwnd) return 1;
  focusEvents.hwnd = hwnd;
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr,
                                       onFocusEvent, 0, 0, WINEVENT_OUTOFCONTEXT);

  IAccessible* root = nullptr;
  HRESULT hr = AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&root));
  char hrText[32];
  std::snprintf(hrText, sizeof hrText, "0x%08lx", static_cast<unsigned long>(hr));
  check(SUCCEEDED(hr) && root,
        std::string("AccessibleObjectFromWindow gives the panel's object: ") + hrText);
  if (!root) return 1;
  check(nameOf(root) == "Pemra", "the panel's name: " + nameOf(root));
  check(roleOf(root) == ROLE_SYSTEM_PANE, "the panel's role");
  check(childCount(root) == 2, "two cards, got " + std::to_string(childCount(root)));

  const auto view = panel->snapshot();
  RECT wr{};
  GetWindowRect(hwnd, &wr);
  struct Want {
    std::string name;
    const std::vector<pemra::Item>* rows;
  } cards[] = {{"待你处理 3 条", &pending}, {"通知公告 1 条未读", &notices}};
  for (long c = 1; c <= 2; ++c) {
    IAccessible* card = childOf(root, c);
    check(card != nullptr, "card " + std::to_string(c) + " is an object");
    if (!card) continue;
    const Want& want = cards[c - 1];
    check(nameOf(card) == want.name, "card name " + nameOf(card) + ", wanted " + want.name);
    check(roleOf(card) == ROLE_SYSTEM_GROUPING, "card role");
    check(childCount(card) == static_cast<long>(want.rows->size()) + 1,
          "children of " + want.name + ": " + std::to_string(childCount(card)));
    IAccessible* close = childOf(card, 1);
    check(close && roleOf(close) == ROLE_SYSTEM_PUSHBUTTON, "the close glyph is a button");
    if (close) {
      check(nameOf(close) == "收起：" + view.visible[c - 1].title, "close name " + nameOf(close));
      close->Release();
    }
    for (std::size_t j = 0; j < want.rows->size(); ++j) {
      IAccessible* r = childOf(card, static_cast<long>(j) + 2);
      check(r != nullptr, "row object");
      if (!r) continue;
      // The name is the row's line as the panel draws it.
      check(nameOf(r) == view.visible[c - 1].titles[j],
            "row name " + nameOf(r) + ", shown " + view.visible[c - 1].titles[j]);
      check(roleOf(r) == ROLE_SYSTEM_LINK, "row role");
      check((stateOf(r) & STATE_SYSTEM_FOCUSABLE) != 0, "rows take the focus");
      long x = 0, y = 0, w = 0, h = 0;
      check(r->accLocation(&x, &y, &w, &h, childVar(CHILDID_SELF)) == S_OK && x >= wr.left &&
                y >= wr.top && x + w <= wr.right && y + h <= wr.bottom && w > 0 && h > 0,
            "row " + std::to_string(j) + " lies inside the panel window");
      r->Release();
    }
    card->Release();
  }

  // The keyboard moves the focus: the second row of the first card.
  PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  for (int i = 0; i < 300 && !(panel->snapshot().focus == pemra::focusSpot{"approval", 1}); ++i)
    pump(10ms);
  pump(300ms);  // the event reaches the hook through this thread's messages
  check(panel->snapshot().focus == (pemra::focusSpot{"approval", 1}), "the keys moved the focus");
  IAccessible* card = childOf(root, 1);
  IAccessible* second = card ? childOf(card, 3) : nullptr;
  check(second && (stateOf(second) & STATE_SYSTEM_FOCUSED) != 0, "the second row is focused");
  VARIANT f;
  VariantInit(&f);
  check(card && card->get_accFocus(&f) == S_OK && f.vt == VT_DISPATCH, "the card names its focus");
  if (f.vt == VT_DISPATCH && f.pdispVal) {
    IAccessible* fa = nullptr;
    f.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&fa));
    check(fa && nameOf(fa) == pending[1].Title, "the focused object is the second row");
    if (fa) fa->Release();
  }
  VariantClear(&f);
  check(!focusEvents.children.empty(), "EVENT_OBJECT_FOCUS was raised");
  if (!focusEvents.children.empty()) {
    // The reader's way from the event to the object: the panel's child by that id.
    IAccessible* ev = childOf(root, focusEvents.children.back());
    check(ev && nameOf(ev) == pending[1].Title,
          "the event's object is the focused row: " + (ev ? nameOf(ev) : std::string("none")));
    if (ev) ev->Release();
  }
  if (second) second->Release();
  if (card) card->Release();
  root->Release();
  if (hook) UnhookWinEvent(hook);

  std::printf("%s: %d faults\n", faults ? "FAILED" : "ok", faults);
  std::fflush(stdout);
  os->system->exitNow(faults ? 1 : 0);
  return faults ? 1 : 0;
}
