// The records of the portal's three lists. Item is also the record of a card
// row and of a tray menu slot: notices and news become Items before they reach
// the views.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace pemra
