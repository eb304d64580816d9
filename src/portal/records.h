// The records of the portal's three lists. Item is also the record of a card
// row and of a tray menu slot: notices and news become Items before they reach
// the views.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "util/utf.h"

namespace pemra {

struct Item {
  std::string SN;
  nlohmann::ordered_json TaskID;  // any JSON value; kept, never read
  std::string Source;             // empty stands for "approval"
  std::string SourceName;
  std::string Subtitle;
  std::string Title;
  std::string FlowName;
  std::string NodeName;
  std::string Applicant;
  std::string DeptName;
  std::string CreatedAt;
  std::string URL;

  bool operator==(const Item&) const = default;
};

struct Notice {
  std::int64_t ID = 0;
  std::string Title;
  std::string DeptName;
  std::string PublishedAt;
  std::string URL;

  bool operator==(const Notice&) const = default;
};

struct News {
  std::string Title;
  std::string DeptName;
  std::string PublishedAt;
  std::string URL;

  bool operator==(const News&) const = default;
};

// The record as the views draw it: every text that is shown passes through
// displayLine, so that a control or bidirectional character from the portal
// cannot reorder a menu entry, a tooltip or a card row. The keys and the link
// (SN, TaskID, Source, ID, URL) stay exactly as sent: they are matched,
// stored and opened, never drawn.
inline Item displayItem(Item it) {
  for (std::string* f : {&it.SourceName, &it.Subtitle, &it.Title, &it.FlowName, &it.NodeName,
                         &it.Applicant, &it.DeptName, &it.CreatedAt})
    *f = displayLine(*f);
  return it;
}

inline Notice displayNotice(Notice n) {
  for (std::string* f : {&n.Title, &n.DeptName, &n.PublishedAt}) *f = displayLine(*f);
  return n;
}

}  // namespace pemra
