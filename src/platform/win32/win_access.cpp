// IAccessible by hand. Every object is one node of the core's tree, named by
// its id; each call reads the tree anew, so an object that a reader keeps
// answers for what the panel shows now. A node's children are objects of their
// own; a VARIANT child is CHILDID_SELF, a child's position (1, 2, ...), or a
// node's announced child id (anywhere below the object), which is how a
// reader finds the object of a focus event.
#include "platform/win32/win_access.h"

#include <oleacc.h>

#include <atomic>
#include <functional>

#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

// Interface ids come from the headers' declarations (__uuidof): the import
// library resolves IID_IAccessible to a thunk, not to the id's bytes.

// Announced child ids are above every position a child can have.
constexpr LONG kIdBase = 0x10000;

using platform::AccessNode;
using platform::AccessRole;

const AccessNode* findNode(const AccessNode& n, int id, const AccessNode** parent = nullptr,
                           const AccessNode* from = nullptr) {
  if (n.id == id) {
    if (parent) *parent = from;
    return &n;
  }
  for (const auto& c : n.children)
    if (const AccessNode* f = findNode(c, id, parent, &n)) return f;
  return nullptr;
}

const AccessNode* focusedIn(const AccessNode& n) {
  if (n.focused) return &n;
  for (const auto& c : n.children)
    if (const AccessNode* f = focusedIn(c)) return f;
  return nullptr;
}

BSTR bstr(const std::string& s) {
  std::wstring w = wide(s);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

class AccObject final : public IAccessible {
 public:
  AccObject(std::shared_ptr<AccessSource> src, int id) : src_(std::move(src)), id_(id) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // IDispatch: readers use the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return withSelf([&](const AccessNode& root, const AccessNode&) -> HRESULT {
      const AccessNode* parent = nullptr;
      findNode(root, id_, &parent);
      if (parent) {
        *out = new AccObject(src_, parent->id);
        return S_OK;
      }
      // The client object's parent is the window's own object.
      HWND h = src_->hwnd();
      if (!h) return S_FALSE;
      return CreateStdAccessibleObject(h, OBJID_WINDOW, IID_IDispatch,
                                       reinterpret_cast<void**>(out));
    });
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return withSelf([&](const AccessNode&, const AccessNode& self) {
      *n = static_cast<long>(self.children.size());
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return withChild(child, [&](const AccessNode& n) {
      if (n.id == id_) return E_INVALIDARG;
      *out = new AccObject(src_, n.id);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return text(child, out, [](const AccessNode& n) { return n.name; });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return text(child, out, [](const AccessNode&) { return std::string(); });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return text(child, out, [](const AccessNode& n) { return n.description; });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return withChild(child, [&](const AccessNode& n) {
      out->vt = VT_I4;
      switch (n.role) {
        case AccessRole::Pane:
          out->lVal = ROLE_SYSTEM_PANE;
          break;
        case AccessRole::Group:
          out->lVal = ROLE_SYSTEM_GROUPING;
          break;
        case AccessRole::Link:
          out->lVal = ROLE_SYSTEM_LINK;
          break;
        case AccessRole::Button:
          out->lVal = ROLE_SYSTEM_PUSHBUTTON;
          break;
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return withChild(child, [&](const AccessNode& n) {
      long s = 0;
      if (n.focusable) s |= STATE_SYSTEM_FOCUSABLE;
      if (n.focused) s |= STATE_SYSTEM_FOCUSED;
      if (n.role == AccessRole::Link) s |= STATE_SYSTEM_LINKED;
      out->vt = VT_I4;
      out->lVal = s;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return none(out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (topic) *topic = 0;
    return none(file);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override {
    return none(out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return withSelf([&](const AccessNode&, const AccessNode& self) {
      const AccessNode* f = focusedIn(self);
      if (!f) return S_FALSE;
      if (f->id == id_) {
        out->vt = VT_I4;
        out->lVal = CHILDID_SELF;
      } else {
        out->vt = VT_DISPATCH;
        out->pdispVal = new AccObject(src_, f->id);
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR* out) override { return none(out); }
  HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h,
                                        VARIANT child) override {
    if (!x || !y || !w || !h) return E_POINTER;
    *x = *y = *w = *h = 0;
    return withChild(child, [&](const AccessNode& n) {
      *x = n.where.Left;
      *y = n.where.Top;
      *w = n.where.Right - n.where.Left;
      *h = n.where.Bottom - n.where.Top;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long, VARIANT, VARIANT* out) override {
    if (out) VariantInit(out);
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return withSelf([&](const AccessNode&, const AccessNode& self) {
      auto inside = [&](const AccessNode& n) { return n.where.contains({x, y}); };
      if (!inside(self)) return S_FALSE;
      const AccessNode* at = &self;
      for (bool deeper = true; deeper;) {
        deeper = false;
        for (const auto& c : at->children)
          if (inside(c)) {
            at = &c;
            deeper = true;
            break;
          }
      }
      if (at == &self) {
        out->vt = VT_I4;
        out->lVal = CHILDID_SELF;
      } else {
        out->vt = VT_DISPATCH;
        out->pdispVal = new AccObject(src_, at->id);
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~AccObject() = default;

  // No exception may cross into the caller.
  template <typename F>
  HRESULT guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      return E_FAIL;
    }
  }

  template <typename F>
  HRESULT withSelf(F&& f) {
    return guarded([&]() -> HRESULT {
      auto tree = src_->tree();
      if (!tree) return CO_E_OBJNOTCONNECTED;
      const AccessNode* self = findNode(*tree, id_);
      if (!self) return CO_E_OBJNOTCONNECTED;  // the panel no longer shows it
      return f(*tree, *self);
    });
  }

  template <typename F>
  HRESULT withChild(const VARIANT& child, F&& f) {
    if (child.vt != VT_I4) return E_INVALIDARG;
    const LONG v = child.lVal;
    return withSelf([&](const AccessNode&, const AccessNode& self) -> HRESULT {
      if (v == CHILDID_SELF) return f(self);
      if (v >= 1 && static_cast<std::size_t>(v) <= self.children.size())
        return f(self.children[static_cast<std::size_t>(v - 1)]);
      if (v > kIdBase) {
        if (const AccessNode* n = findNode(self, static_cast<int>(v - kIdBase))) return f(*n);
      }
      return E_INVALIDARG;
    });
  }

  HRESULT text(const VARIANT& child, BSTR* out,
               const std::function<std::string(const AccessNode&)>& get) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return withChild(child, [&](const AccessNode& n) {
      std::string s = get(n);
      if (s.empty()) return S_FALSE;
      *out = bstr(s);
      return *out ? S_OK : E_OUTOFMEMORY;
    });
  }

  static HRESULT none(BSTR* out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }

  std::atomic<ULONG> refs_{1};
  const std::shared_ptr<AccessSource> src_;
  const int id_;
};

}  // namespace

std::optional<platform::AccessNode> AccessSource::tree() {
  std::lock_guard lk(mu_);
  if (!events_) return std::nullopt;
  return events_->accessTree();
}

HWND AccessSource::hwnd() {
  std::lock_guard lk(mu_);
  return hwnd_;
}

void AccessSource::detach() {
  std::lock_guard lk(mu_);
  events_ = nullptr;
  hwnd_ = nullptr;
}

std::optional<LRESULT> answerGetObject(const std::shared_ptr<AccessSource>& src, WPARAM wp) {
  if (!src || !src->tree()) return std::nullopt;
  auto* root = new AccObject(src, 0);
  LRESULT r = LresultFromObject(__uuidof(IAccessible), wp, root);
  root->Release();
  return r;
}

LONG accessChildId(int id) { return id == 0 ? CHILDID_SELF : kIdBase + id; }

}  // namespace pemra::win32
