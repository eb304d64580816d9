#include "platform/tray_model.h"

namespace pemra::platform {

TrayEntry TrayModel::append(TrayEntryState s) {
  TrayEntry e;
  {
    std::lock_guard lk(mu_);
    e = static_cast<TrayEntry>(entries_.size());
    entries_.push_back(std::move(s));
    actions_.emplace_back();
  }
  menuChanged();
  return e;
}

TrayEntry TrayModel::addEntry(const std::string& title, const std::string& tooltip) {
  return append({.title = title, .tooltip = tooltip});
}

TrayEntry TrayModel::addCheckbox(const std::string& title, const std::string& tooltip,
                                 bool checked) {
  return append({.checkbox = true, .title = title, .tooltip = tooltip, .checked = checked});
}

void TrayModel::addSeparator() { append({.separator = true}); }

template <typename F>
void TrayModel::change(TrayEntry e, F&& f) {
  {
    std::lock_guard lk(mu_);
    if (e < 0 || static_cast<std::size_t>(e) >= entries_.size()) return;
    f(entries_[static_cast<std::size_t>(e)]);
  }
  menuChanged();
}

void TrayModel::setTitle(TrayEntry e, const std::string& title) {
  change(e, [&](TrayEntryState& s) { s.title = title; });
}
void TrayModel::setEntryTooltip(TrayEntry e, const std::string& tooltip) {
  change(e, [&](TrayEntryState& s) { s.tooltip = tooltip; });
}
void TrayModel::enable(TrayEntry e) {
  change(e, [](TrayEntryState& s) { s.enabled = true; });
}
void TrayModel::disable(TrayEntry e) {
  change(e, [](TrayEntryState& s) { s.enabled = false; });
}
void TrayModel::setChecked(TrayEntry e, bool checked) {
  change(e, [&](TrayEntryState& s) { s.checked = checked; });
}
void TrayModel::show(TrayEntry e) {
  change(e, [](TrayEntryState& s) { s.visible = true; });
}
void TrayModel::hide(TrayEntry e) {
  change(e, [](TrayEntryState& s) { s.visible = false; });
}

bool TrayModel::checked(TrayEntry e) const {
  auto s = entry(e);
  return s && s->checked;
}

void TrayModel::onClick(TrayEntry e, std::function<void()> action) {
  std::lock_guard lk(mu_);
  if (e < 0 || static_cast<std::size_t>(e) >= actions_.size()) return;
  actions_[static_cast<std::size_t>(e)] = std::move(action);
}

void TrayModel::onDoubleClick(std::function<void()> action) {
  std::lock_guard lk(mu_);
  doubleClick_ = std::move(action);
}

std::vector<TrayEntryState> TrayModel::entries() const {
  std::lock_guard lk(mu_);
  return entries_;
}

std::optional<TrayEntryState> TrayModel::entry(TrayEntry e) const {
  std::lock_guard lk(mu_);
  if (e < 0 || static_cast<std::size_t>(e) >= entries_.size()) return std::nullopt;
  return entries_[static_cast<std::size_t>(e)];
}

bool TrayModel::click(TrayEntry e) {
  std::function<void()> action;
  {
    std::lock_guard lk(mu_);
    if (e < 0 || static_cast<std::size_t>(e) >= actions_.size()) return false;
    const TrayEntryState& s = entries_[static_cast<std::size_t>(e)];
    // What the user cannot pick in a real menu cannot be clicked here either.
    if (s.separator || !s.enabled || !s.visible) return false;
    action = actions_[static_cast<std::size_t>(e)];
  }
  if (!action) return false;
  action();
  return true;
}

bool TrayModel::doubleClick() {
  std::function<void()> action;
  {
    std::lock_guard lk(mu_);
    action = doubleClick_;
  }
  if (!action) return false;
  action();
  return true;
}

}  // namespace pemra::platform
