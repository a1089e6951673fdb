#include "logging/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "capturing_target.h"

namespace Kest {
namespace {

using Testing::CapturedRecord;
using Testing::CapturingTarget;
using ::testing::ElementsAre;

// Every test starts with a fresh logger and leaves none behind.
class LoggingLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Logger::Exists()) << "an earlier test left the logger alive";
    Logger::Acquire();
  }
  void TearDown() override {
    Logger::Release();
    EXPECT_FALSE(Logger::Exists());
  }
};

TEST_F(LoggingLoggerTest, CreationDefaultsAndBuiltInTargets) {
  EXPECT_EQ(Logger::ReferenceCount(), 1);
  EXPECT_EQ(Logger::MinimumLevel(), kLogWarn);
  EXPECT_EQ(Logger::SuppressedCategories(), kCategoryXtr);
  EXPECT_FALSE(Logger::IsSwitchedOff());
  EXPECT_FALSE(Logger::SecondarySwitch());

  const struct {
    LogTarget* target;
    const char* className;
    uint64_t include;
    uint64_t exclude;
    const char* format;
    bool attached;
  } builtIns[] = {
      {Logger::StdErrTarget(), "StdErrLogTarget", kCategoryDbg, kCategoryGen, "#E(#T): #L| #M", true},
      {Logger::StdOutTarget(), "StdOutLogTarget", kCategoryGen, kCategoryDbg, "#M", false},
      {Logger::DebuggerTarget(), "DebuggerConsoleLogTarget", kCategoryDbg, 0, "#E(#T): #L| #M", true},
  };
  for (const auto& b : builtIns) {
    ASSERT_NE(b.target, nullptr) << b.className;
    EXPECT_STREQ(b.target->ClassName(), b.className);
    EXPECT_EQ(b.target->Level(), kLogWarn) << b.className;
    EXPECT_EQ(b.target->IncludeCategories(), b.include) << b.className;
    EXPECT_EQ(b.target->ExcludeCategories(), b.exclude) << b.className;
    EXPECT_EQ(b.target->LineFormat(), b.format) << b.className;
    EXPECT_EQ(b.target->IsAttached(), b.attached) << b.className;
  }
  EXPECT_FALSE(Logger::StdOutTarget()->FlushEachLine());
  EXPECT_THAT(Logger::AttachedTargets(),
              ElementsAre(Logger::StdErrTarget(), Logger::DebuggerTarget()));

  // A plain target starts with the documented settings, detached.
  CapturingTarget target;
  EXPECT_EQ(target.Level(), kLogWarn);
  EXPECT_EQ(target.IncludeCategories(), 0u);
  EXPECT_EQ(target.ExcludeCategories(), 0u);
  EXPECT_EQ(target.LineFormat(), "#D| #L| #G| #M");
  EXPECT_FALSE(target.IsAttached());
}

TEST_F(LoggingLoggerTest, LoggerFiltersRunBeforeTargets) {
  CapturingTarget target;
  target.Configure(kLogOkay, 0, 0, "#M");
  const struct {
    const char* name;
    LogLevel minimum;
    uint64_t suppressed;
    bool off;
    bool secondary;
    LogLevel level;
    uint64_t categories;
    bool delivered;
  } cases[] = {
      {"default level drops OKAY", kLogWarn, kCategoryXtr, false, false, kLogOkay, 0, false},
      {"default level passes WARN", kLogWarn, kCategoryXtr, false, false, kLogWarn, 0, true},
      {"XTR suppressed at any level", kLogWarn, kCategoryXtr, false, false, kLogAlways, kCategoryXtr, false},
      {"a shared bit suppresses", kLogWarn, kCategoryXtr, false, false, kLogError, kCategoryDbg | kCategoryXtr, false},
      {"unsuppressed category passes", kLogWarn, kCategoryXtr, false, false, kLogError, kCategoryNet, true},
      {"minimum 0 passes OKAY", kLogOkay, kCategoryXtr, false, false, kLogOkay, kCategoryGen, true},
      {"nothing suppressed", kLogOkay, 0, false, false, kLogOkay, kCategoryXtr, true},
      {"high suppressed bit", kLogOkay, uint64_t{1} << 40, false, false, kLogError, uint64_t{1} << 40, false},
      {"switched off drops all", kLogOkay, 0, true, false, kLogAlways, 0, false},
      {"second switch is not consulted", kLogOkay, 0, false, true, kLogAlways, 0, true},
      {"minimum ALWAYS drops ERROR", kLogAlways, 0, false, false, kLogError, 0, false},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    Logger::SetMinimumLevel(c.minimum);
    Logger::SetSuppressedCategories(c.suppressed);
    c.off ? Logger::SwitchOff() : Logger::SwitchOn();
    c.secondary ? Logger::SetSecondarySwitch() : Logger::ClearSecondarySwitch();
    EXPECT_EQ(Logger::MinimumLevel(), c.minimum);
    EXPECT_EQ(Logger::SuppressedCategories(), c.suppressed);
    EXPECT_EQ(Logger::IsSwitchedOff(), c.off);
    EXPECT_EQ(Logger::SecondarySwitch(), c.secondary);
    Log(c.level, c.categories, "case %s", c.name);
    if (c.delivered) ++expected;
    ASSERT_EQ(target.Records().size(), expected) << c.name;
    if (c.delivered) {
      EXPECT_EQ(target.Records().back().message, std::string("case ") + c.name);
      EXPECT_EQ(target.Records().back().level, c.level);
      EXPECT_EQ(target.Records().back().categories, c.categories);
    }
  }
}

TEST_F(LoggingLoggerTest, TargetFiltersChooseWhoWrites) {
  Logger::SetMinimumLevel(kLogOkay);
  Logger::SetSuppressedCategories(0);
  const struct {
    const char* name;
    LogLevel targetLevel;
    uint64_t include;
    uint64_t exclude;
    LogLevel level;
    uint64_t categories;
    bool written;
  } cases[] = {
      {"no filters", kLogOkay, 0, 0, kLogOkay, kCategoryNet, true},
      {"below the target level", kLogError, 0, 0, kLogWarn, 0, false},
      {"at the target level", kLogError, 0, 0, kLogError, 0, true},
      {"mask 0 passes category filters", kLogOkay, kCategoryDbg, kCategoryGen, kLogWarn, 0, true},
      {"excluded bit wins over included bit", kLogOkay, kCategoryDbg, kCategoryGen, kLogWarn,
       kCategoryDbg | kCategoryGen, false},
      {"included bit", kLogOkay, kCategoryDbg, kCategoryGen, kLogWarn, kCategoryDbg, true},
      {"no included bit", kLogOkay, kCategoryDbg, 0, kLogWarn, kCategoryNet, false},
      {"exclude only", kLogOkay, 0, kCategoryGen, kLogWarn, kCategoryNet, true},
      {"exclude only, excluded", kLogOkay, 0, kCategoryGen, kLogWarn, kCategoryGen, false},
      {"bit in both masks is excluded", kLogOkay, kCategoryDbg | kCategoryGen, kCategoryGen, kLogWarn,
       kCategoryGen, false},
  };
  for (const auto& c : cases) {
    CapturingTarget target;
    target.Configure(c.targetLevel, c.include, c.exclude, "#M");
    EXPECT_EQ(target.Accepts(c.level, c.categories), c.written) << c.name;
    Log(c.level, c.categories, "%s", c.name);
    EXPECT_EQ(target.Records().size(), c.written ? 1u : 0u) << c.name;
  }

  // Setting the filters clears excluded bits from the include mask.
  CapturingTarget target;
  target.SetCategoryFilters(kCategoryDbg | kCategoryGen | kCategoryNet, kCategoryGen);
  EXPECT_EQ(target.IncludeCategories(), kCategoryDbg | kCategoryNet);
  EXPECT_EQ(target.ExcludeCategories(), kCategoryGen);
}

TEST_F(LoggingLoggerTest, BuiltInStdErrTargetWritesDebugButNotGeneralLines) {
  ::testing::internal::CaptureStderr();
  Log(kLogError, kCategoryDbg | kCategoryGen, "both categories");
  Log(kLogError, kCategoryDbg, "debug only %d", 7);
  Log(kLogError, kCategoryGen, "general only");
  const std::string output = ::testing::internal::GetCapturedStderr();
  char id[16];
  std::snprintf(id, sizeof(id), "%08X", Platform::CurrentThreadId());
  EXPECT_EQ(output, Logger::ExecutableName() + "(" + id + "):  ERROR| debug only 7\n");
}

TEST_F(LoggingLoggerTest, StdOutTargetWritesGeneralLinesOnceAttached) {
  StdOutLogTarget* out = Logger::StdOutTarget();
  ASSERT_NE(out, nullptr);
  ::testing::internal::CaptureStdout();
  Log(kLogWarn, kCategoryGen, "before attach");
  EXPECT_TRUE(out->Attach());
  out->SetFlushEachLine(true);
  Log(kLogWarn, kCategoryGen, "general %s", "text");
  Log(kLogWarn, kCategoryDbg, "debug text");
  Log(kLogWarn, 0, "no category\n");
  out->Detach();
  Log(kLogWarn, kCategoryGen, "after detach");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "general text\nno category\n");
}

TEST_F(LoggingLoggerTest, AttachDetachConfigureAndFind) {
  CapturingTarget first("PluginLogTarget");
  CapturingTarget second("PluginLogTarget");
  CapturingTarget other("OtherTarget");
  LogTarget* stdErr = Logger::StdErrTarget();
  LogTarget* debugger = Logger::DebuggerTarget();

  EXPECT_EQ(Logger::FindAttachedTarget("PluginLogTarget"), nullptr);
  EXPECT_TRUE(first.Attach());
  EXPECT_TRUE(first.Attach());  // a second attach changes nothing
  EXPECT_TRUE(Logger::Attach(&other));
  EXPECT_TRUE(second.Attach());
  EXPECT_THAT(Logger::AttachedTargets(), ElementsAre(stdErr, debugger, &first, &other, &second));
  EXPECT_EQ(Logger::FindAttachedTarget("PluginLogTarget"), &first);
  EXPECT_EQ(Logger::FindAttachedTarget("StdErrLogTarget"), stdErr);
  EXPECT_EQ(Logger::FindAttachedTarget("StdOutLogTarget"), nullptr);  // exists, not attached
  EXPECT_EQ(Logger::FindAttachedTarget(nullptr), nullptr);

  // Configuring moves a target to the end.
  first.Configure(kLogOkay, kCategoryGen, kCategoryDbg, "#L #M");
  EXPECT_THAT(Logger::AttachedTargets(), ElementsAre(stdErr, debugger, &other, &second, &first));
  EXPECT_EQ(Logger::FindAttachedTarget("PluginLogTarget"), &second);
  EXPECT_EQ(first.Level(), kLogOkay);
  EXPECT_EQ(first.IncludeCategories(), kCategoryGen);
  EXPECT_EQ(first.ExcludeCategories(), kCategoryDbg);
  EXPECT_EQ(first.LineFormat(), "#L #M");

  // Detaching the built-ins the way the runtime hands logging over.
  Logger::StdOutTarget()->Detach();
  Logger::StdErrTarget()->Detach();
  Logger::DebuggerTarget()->Detach();
  other.Detach();
  other.Detach();  // harmless when not attached
  Logger::Detach(nullptr);
  EXPECT_THAT(Logger::AttachedTargets(), ElementsAre(&second, &first));

  // Configuring a detached target attaches it; a null format keeps the format.
  other.Configure(kLogError, 0, 0, nullptr);
  EXPECT_TRUE(other.IsAttached());
  EXPECT_EQ(other.LineFormat(), "#D| #L| #G| #M");
  EXPECT_THAT(Logger::AttachedTargets(), ElementsAre(&second, &first, &other));

  // All targets see messages in attachment order, each with its own line.
  Log(kLogError, kCategoryGen, "ordered");
  EXPECT_EQ(first.Records().at(0).line, " ERROR ordered\n");
  EXPECT_EQ(second.Records().size(), 1u);
  EXPECT_EQ(other.Records().size(), 1u);
}

TEST(LoggingLoggerLifetimeTest, ReferenceCountingCreatesAndDestroys) {
  ASSERT_FALSE(Logger::Exists());
  // Without a logger, the service keeps its defaults and attaches nothing.
  Logger::SetMinimumLevel(kLogAlways);
  Logger::SetSuppressedCategories(0);
  EXPECT_EQ(Logger::MinimumLevel(), kLogWarn);
  EXPECT_EQ(Logger::SuppressedCategories(), kCategoryXtr);
  EXPECT_EQ(Logger::StdErrTarget(), nullptr);
  CapturingTarget target;
  EXPECT_FALSE(target.Attach());
  target.Configure(kLogOkay, 0, 0, "#M");
  EXPECT_FALSE(target.IsAttached());
  Logger::Release();  // unbalanced: ignored
  EXPECT_FALSE(Logger::Exists());

  Logger::Acquire();
  Logger::Acquire();
  EXPECT_EQ(Logger::ReferenceCount(), 2);
  Logger::SetMinimumLevel(kLogAlways);
  EXPECT_TRUE(target.Attach());
  Logger::Release();
  EXPECT_TRUE(Logger::Exists());
  EXPECT_TRUE(target.IsAttached());
  Logger::Release();
  EXPECT_FALSE(Logger::Exists());
  EXPECT_FALSE(target.IsAttached());  // the last release detached it

  // A new logger starts from the defaults again.
  {
    ScopedLoggerReference reference;
    EXPECT_EQ(Logger::MinimumLevel(), kLogWarn);
    EXPECT_EQ(Logger::AttachedTargets().size(), 2u);
  }
  EXPECT_FALSE(Logger::Exists());
}

TEST(LoggingLoggerLifetimeTest, FirstLogCallCreatesTheLogger) {
  ASSERT_FALSE(Logger::Exists());
  Log(kLogOkay, 0, "creates the logger, then is dropped by the default level");
  EXPECT_TRUE(Logger::Exists());
  EXPECT_EQ(Logger::ReferenceCount(), 0);
  // One acquire/release pair takes it down again.
  Logger::Acquire();
  Logger::Release();
  EXPECT_FALSE(Logger::Exists());
}

TEST_F(LoggingLoggerTest, MessagesAreCutTo4095Characters) {
  CapturingTarget target;
  target.Configure(kLogOkay, 0, 0, "#M");
  const std::string text(6000, 'm');
  Log(kLogError, 0, "%s", text.c_str());
  ASSERT_EQ(target.Records().size(), 1u);
  EXPECT_EQ(target.Records()[0].message, text.substr(0, kLogBufferSize - 1));
  EXPECT_EQ(target.Records()[0].line.size(), kLogBufferSize - 1);
  EXPECT_EQ(target.Records()[0].line.back(), '\n');
}

TEST_F(LoggingLoggerTest, TraceWritesNothing) {
  CapturingTarget target;
  target.Configure(kLogOkay, 0, 0, "#M");
  Logger::SetMinimumLevel(kLogOkay);
  Logger::SetSuppressedCategories(0);
  ::testing::internal::CaptureStderr();
  Trace("%s: Subscribing to event: %s", "plugin", "OnEvent");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(target.Records().empty());
}

// A target whose Write logs again (the logger's lock is recursive) and which
// detaches itself on a given message while the logger iterates its list.
class ReentrantTarget : public LogTarget {
 public:
  ~ReentrantTarget() override { Detach(); }
  bool Write(const LogRecord& record) override {
    seen.emplace_back(record.message);
    if (seen.back() == "outer") Log(kLogError, 0, "inner");
    if (seen.back() == "leave") Detach();
    return true;
  }
  std::vector<std::string> seen;
};

TEST_F(LoggingLoggerTest, TargetsMayLogAndDetachFromWrite) {
  ReentrantTarget reentrant;
  CapturingTarget after;
  reentrant.Configure(kLogOkay, 0, 0, "#M");
  after.Configure(kLogOkay, 0, 0, "#M");
  Log(kLogError, 0, "outer");
  EXPECT_THAT(reentrant.seen, ElementsAre("outer", "inner"));
  EXPECT_THAT(after.Messages(), ElementsAre("inner", "outer"));
  Log(kLogError, 0, "leave");
  EXPECT_FALSE(reentrant.IsAttached());
  Log(kLogError, 0, "gone");
  EXPECT_THAT(reentrant.seen, ElementsAre("outer", "inner", "leave"));
  // The target after the one that detached itself is not skipped.
  EXPECT_THAT(after.Messages(), ElementsAre("inner", "outer", "leave", "gone"));
}

TEST_F(LoggingLoggerTest, ConcurrentLoggingAndReconfiguration) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 400;
  CapturingTarget all;
  CapturingTarget churn("ChurnTarget");
  all.Configure(kLogOkay, 0, 0, "#L| #G| #M");
  Logger::DebuggerTarget()->Detach();
  Logger::StdErrTarget()->Detach();
  std::atomic<bool> done{false};
  std::thread reconfigure([&] {
    int round = 0;
    while (!done.load()) {
      churn.Configure(round % 2 ? kLogOkay : kLogError, kCategoryGen, 0, round % 2 ? "#M" : "#G #M");
      churn.SetLineFormat("#L #M");
      Logger::SetSuppressedCategories(kCategoryXtr);
      (void)Logger::FindAttachedTarget("ChurnTarget");
      if (++round % 7 == 0) churn.Detach();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kMessages; ++i) Log(kLogWarn, kCategoryGen, "thread %d message %d", t, i);
    });
  }
  for (auto& writer : writers) writer.join();
  done.store(true);
  reconfigure.join();

  const std::vector<CapturedRecord> records = all.Records();
  ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kMessages));
  std::vector<int> nextOf(kThreads, 0);
  for (const CapturedRecord& record : records) {
    int thread = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(record.message.c_str(), "thread %d message %d", &thread, &index), 2);
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(index, nextOf[thread]++) << "messages of one thread arrive in order";
    EXPECT_EQ(record.line, "  WARN| GEN| " + record.message + "\n");
  }
  EXPECT_LE(churn.Records().size(), records.size());
}

}  // namespace
}  // namespace Kest
