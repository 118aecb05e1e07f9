// The stack's per-user reward streak over several days, on a clock the test moves.
#include "devstack/state.h"

#include <gtest/gtest.h>

namespace velmo::devstack {
namespace {

using namespace std::chrono_literals;

// Runs a State on a clock that stands still until a test changes now_, with one user, sam, whose
// token is in auth_. The unlock time of 60 seconds matches the heartbeat that PlayDay sends.
class StreakTest : public ::testing::Test {
 protected:
  StreakTest() : state_(Settings{.reward_unlock_seconds = 60}, [this] { return now_; }) {
    auto r = state_.CreateUser(base::Json{{"user", "sam"}});
    auth_ = "Bearer " + r.body["token"].get<std::string>();
  }
  // Connects for the unlock time and claims; returns the claim answer.
  Reply PlayDay() {
    // EXPECT is used because the fatal ASSERT macros return without a value and do not compile in
    // a function that returns a Reply.
    EXPECT_EQ(state_.Heartbeat(auth_, R"({"seconds":60})").status, 200);
    return state_.ClaimReward(auth_, R"({"reward_type":"daily"})");
  }

  // Starts at 10:00 UTC, well away from midnight, so adding 24h lands on the next day. It is
  // declared before state_, so it is set before the State that reads it is built.
  State::Clock::time_point now_ = State::Clock::time_point(std::chrono::days(20000)) + 10h;
  State state_;
  std::string auth_;
};

TEST_F(StreakTest, SevenDaysEndWithABoostAndAMissedDayStartsOver) {
  for (int day = 1; day <= 6; ++day) {
    SCOPED_TRACE(day);
    auto claim = PlayDay();
    ASSERT_EQ(claim.status, 200) << claim.body.dump();
    EXPECT_EQ(claim.body["streak_day"], day);
    EXPECT_EQ(claim.body["special_reward"], false);
    // The points are drawn at random, so only the range can be checked.
    EXPECT_GE(claim.body["points_rewarded"].get<int>(), 300);
    EXPECT_LE(claim.body["points_rewarded"].get<int>(), 800);
    EXPECT_FALSE(claim.body.contains("boost_duration_in_seconds"));
    EXPECT_EQ(state_.DailyRewardStatus(auth_).body["status"], "claimed");
    now_ += 24h;
    // The new day starts with no uptime, which is below the 60 seconds needed, while the streak
    // already shows the day that a claim would get.
    EXPECT_EQ(state_.DailyRewardStatus(auth_).body["status"], "locked");
    EXPECT_EQ(state_.DailyRewardStatus(auth_).body["streak_day"], day + 1);
  }
  auto seventh = PlayDay();
  ASSERT_EQ(seventh.status, 200);
  EXPECT_EQ(seventh.body["streak_day"], 7);
  EXPECT_EQ(seventh.body["special_reward"], true);
  EXPECT_EQ(seventh.body["boost_duration_in_seconds"], 86400);
  EXPECT_FALSE(seventh.body.contains("points_rewarded"));

  // The boost adds bonus earnings to heartbeats while it lasts.
  ASSERT_EQ(state_.Heartbeat(auth_, R"({"seconds":100})").status, 200);
  auto earnings = state_.Earnings(auth_).body;
  EXPECT_GT(earnings["bonus_earning"].get<double>(), 0);
  // PlayDay's 60 seconds and these 100 fall on the same day. Only the 100 came after the claim, so
  // only they earn a bonus.
  EXPECT_EQ(earnings["uptime_today"], 160);

  // After day 7 the streak wraps to day 1; skipping a day also starts it again.
  now_ += 24h;
  // Yesterday's streak was 7, and 7 % 7 + 1 gives 1.
  EXPECT_EQ(state_.DailyRewardStatus(auth_).body["streak_day"], 1);
  EXPECT_EQ(state_.Earnings(auth_).body["uptime_today"], 0);
  ASSERT_EQ(PlayDay().body["streak_day"], 1);
  now_ += 24h;
  ASSERT_EQ(PlayDay().body["streak_day"], 2);
  // The last claim is now two days back, so the streak does not go on to 3.
  now_ += 48h;
  EXPECT_EQ(state_.DailyRewardStatus(auth_).body["streak_day"], 1);
}

// The day's figures are kept apart from the earlier days' totals, which take them in when the day changes.
TEST_F(StreakTest, DayFiguresJoinTheTotalsOnTheNextDay) {
  ASSERT_EQ(state_.Heartbeat(auth_, R"({"seconds":100})").status, 200);
  auto today = state_.Earnings(auth_).body;
  EXPECT_EQ(today["uptime_today"], 100);
  EXPECT_EQ(today["uptime"], 0);
  EXPECT_DOUBLE_EQ(today["today_earnings"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(today["epoch_earnings"].get<double>(), 0.0);

  now_ += 24h;
  // This heartbeat rolls the day before it adds its own time: the earlier 100 seconds and 1.0
  // point move to the totals, and 50 seconds at 0.01 leave 0.5 for today.
  ASSERT_EQ(state_.Heartbeat(auth_, R"({"seconds":50})").status, 200);
  auto next = state_.Earnings(auth_).body;
  EXPECT_EQ(next["uptime_today"], 50);
  EXPECT_EQ(next["uptime"], 100);
  EXPECT_DOUBLE_EQ(next["today_earnings"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(next["epoch_earnings"].get<double>(), 1.0);
}

TEST(StateTest, MintingAgainKeepsTheUserAndWhatWasNotGiven) {
  State state(Settings{});
  // The demo user exists from the start, so this call updates it and answers with the stored
  // e-mail.
  auto first = state.CreateUser(base::Json{{"user", "demo"}});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["email"], State::kDemoEmail);
  auto second = state.CreateUser(base::Json{{"user", "demo"}});
  EXPECT_NE(first.body["token"], second.body["token"]);
  // The first token still works after a second one was minted.
  EXPECT_EQ(state.UserInfo("Bearer " + first.body["token"].get<std::string>()).status, 200);
  ASSERT_EQ(state.CreateUser(base::Json{{"user", "amy"}, {"email", "amy@example.test"}}).status, 200);
  EXPECT_EQ(state.CreateUser(base::Json{{"user", "amy"}}).body["email"], "amy@example.test");
  EXPECT_EQ(state.UserState("amy").body["email"], "amy@example.test");

  struct Case {
    base::Json body;
    std::string msg;
  } bad[] = {
      {base::Json::array(), "body must be a JSON object"},
      {base::Json{{"email", "x@y"}}, "user is required"},
      {base::Json{{"user", 5}}, "json: field \"user\": cannot use number as string"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body.dump());
    auto r = state.CreateUser(c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["msg"], c.msg);
  }
}

}  // namespace
}  // namespace velmo::devstack
