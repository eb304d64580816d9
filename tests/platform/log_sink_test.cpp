// The back ends' log lines: nowhere until a target is installed, then each
// line once and in order; through an App they become entries of app.log in
// the log's own format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log_sink.h"
#include "support/test_app.h"

namespace pemra::test {
namespace {

TEST(LogSink, LinesGoOnlyToTheInstalledTarget) {
  platform::LogSink sink;
  std::vector<std::string> first, second;
  sink.line("before any target");
  sink.install([&](std::string_view l) { first.emplace_back(l); });
  sink.linef("X 错误：%s（请求 %d）", "BadWindow", 12);
  sink.line("菜单拿不到鼠标，已关闭");
  // A target may hand over to another from inside a line.
  sink.install([&](std::string_view l) {
    second.emplace_back(l);
    sink.install({});
  });
  sink.line("X 连接断开");
  sink.line("after the target went");
  EXPECT_EQ(first,
            (std::vector<std::string>{"X 错误：BadWindow（请求 12）", "菜单拿不到鼠标，已关闭"}));
  EXPECT_EQ(second, (std::vector<std::string>{"X 连接断开"}));
}

TEST(LogSink, AnAppMakesThemEntriesOfItsLog) {
  TestApp t;
  t.fake.platform.log->line("没有状态通知宿主，托盘图标用系统托盘");
  t.fake.platform.log->linef("[panic] %s: %v", "paint", "unknown exception");
  EXPECT_NE(t.log().find("2026/11/28 09:00:00 没有状态通知宿主，托盘图标用系统托盘\n"
                         "2026/11/28 09:00:00 [panic] paint: unknown exception\n"),
            std::string::npos)
      << t.log();
}

}  // namespace
}  // namespace pemra::test
