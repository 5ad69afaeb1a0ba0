// Sessions and invitations that can no longer be used are removed, at start and daily.
#include <httplib.h>

#include "service/database.h"
#include "service_fixture.h"

namespace qb::test {
namespace {

class CleanupTest : public ServiceTest {
 protected:
  long long count(const char* table) {
    long long rows = 0;
    service->database().read([&](soci::session& sql) {
      sql << "SELECT COUNT(*) FROM " + std::string(table), soci::into(rows);
    });
    return rows;
  }
};
QB_SERVICE_BACKENDS(CleanupTest);

TEST_P(CleanupTest, ExpiredSessionsAndUsedOrExpiredInvitationsAreRemoved) {
  auto admin = adminOfNewBusiness();
  const Json accepted =
      await(admin->invite(Json{{"email", "efua@harbor.example"}, {"role", "manager"}}));
  await(admin->invite(Json{{"email", "yaw@harbor.example"}, {"role", "cashier"}}));
  clock->advance(24 * 3600);
  const Json open =
      await(admin->invite(Json{{"email", "ama@harbor.example"}, {"role", "cashier"}}));
  const std::string path = accepted["invitation_url"].get<std::string>().substr(origin().size());
  httplib::Client browser(service->origin());
  auto joined = browser.Post(path, "name=Efua+Owusu&password=efua+password+1",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->status, 200);
  auto efua = signedIn("efua@harbor.example", "efua password 1");
  EXPECT_EQ(count("invitations"), 3);
  EXPECT_EQ(count("sessions"), 2);

  // Day 7 and a bit: Yaw's invitation ran out, Efua's was used; Ama's is still open.
  clock->advance(6 * 24 * 3600 + 60);
  service->removeExpired();
  EXPECT_EQ(count("invitations"), 1);
  auto page = browser.Get(open["invitation_url"].get<std::string>().substr(origin().size()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << "an open invitation was removed";

  // Efua keeps using her session, the administrator does not: after 30 idle days only hers
  // is left, found at the next start.
  clock->advance(20 * 24 * 3600);
  await(efua->me());
  clock->advance(10 * 24 * 3600);
  stopService();
  startService();
  EXPECT_EQ(count("sessions"), 1);
  EXPECT_EQ(count("invitations"), 0);
  EXPECT_EQ(await(efua->me()).name, QStringLiteral("Efua Owusu"));
  EXPECT_EQ(outcomeOf(admin->me()).status, 401);
}

}  // namespace
}  // namespace qb::test
