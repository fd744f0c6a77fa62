// The bounded cookie store: what browsers keep (RFC 6265 section 6.1) and no more.
#include "net/cookiestore.h"

#include <gtest/gtest.h>

#include <QUrl>

using quelmo::net::CookieStore;

namespace {

QList<QByteArray> Numbered(const char* prefix, int count, const char* attributes = "") {
    QList<QByteArray> values;
    for (int i = 0; i < count; ++i)
        values.push_back(prefix + QByteArray::number(i) + "=v" + attributes);
    return values;
}

QUrl Site(int i) {
    return QUrl(QStringLiteral("http://site%1.test/").arg(i));
}

} // namespace

TEST(CookieStore, AFloodInOneAnswerKeepsTheNewestFiftyOfTheDomain) {
    CookieStore store;
    const QUrl url(QStringLiteral("http://flood.test/"));
    store.StoreFromAnswer(Numbered("c", 25000), url);
    EXPECT_EQ(store.size(), CookieStore::kPerDomain);
    const std::string header = store.HeaderFor(url);
    EXPECT_NE(header.find("c24999=v"), std::string::npos);
    EXPECT_NE(header.find("c24950=v"), std::string::npos);
    EXPECT_EQ(header.find("c24949=v"), std::string::npos);
    EXPECT_EQ(header.find("c0=v"), std::string::npos);

    // A second flood replaces the first; the store does not grow.
    store.StoreFromAnswer(Numbered("d", 25000), url);
    EXPECT_EQ(store.size(), CookieStore::kPerDomain);
    EXPECT_EQ(store.HeaderFor(url).find("c24999=v"), std::string::npos);
}

TEST(CookieStore, HoldsTheTotalAndEvictsTheLeastRecentlySet) {
    CookieStore store;
    const int sites = int(CookieStore::kTotal / CookieStore::kPerDomain) + 2;
    for (int i = 0; i < sites; ++i)
        store.StoreFromAnswer(Numbered("k", int(CookieStore::kPerDomain)), Site(i));
    EXPECT_EQ(store.size(), CookieStore::kTotal);
    EXPECT_EQ(store.HeaderFor(Site(0)), "") << "the oldest site's cookies went first";
    EXPECT_EQ(store.HeaderFor(Site(1)), "");
    EXPECT_NE(store.HeaderFor(Site(2)), "");
    EXPECT_NE(store.HeaderFor(Site(sites - 1)), "");

    // Setting a cookie again makes it the newest: it survives the next eviction, its
    // neighbours do not.
    store.StoreFromAnswer({"k0=again"}, Site(2));
    store.StoreFromAnswer(Numbered("n", 1), Site(1000));
    const std::string site2 = store.HeaderFor(Site(2));
    EXPECT_NE(site2.find("k0=again"), std::string::npos);
    EXPECT_EQ(site2.find("k1=v"), std::string::npos);
    EXPECT_EQ(store.size(), CookieStore::kTotal);
}

TEST(CookieStore, DropsOversizedCookiesAndKeepsTheRulesOfTheJar) {
    CookieStore store;
    const QUrl url(QStringLiteral("http://www.site.test/dir/page"));
    const QByteArray big(CookieStore::kMaxCookieBytes, 'x');
    store.StoreFromAnswer({"big=" + big, "fits=" + big.left(CookieStore::kMaxCookieBytes - 4),
                           "a=1; Path=/dir", "b=2; Domain=other.test", "c=3; Path=/elsewhere",
                           "a=replaced; Path=/dir"},
                          url);
    EXPECT_EQ(store.HeaderFor(url).find("big="), std::string::npos);
    EXPECT_NE(store.HeaderFor(url).find("fits="), std::string::npos);
    EXPECT_NE(store.HeaderFor(url).find("a=replaced"), std::string::npos);
    EXPECT_EQ(store.HeaderFor(url).find("b=2"), std::string::npos) << "foreign domain";
    EXPECT_EQ(store.HeaderFor(url).find("c=3"), std::string::npos) << "other path";
    EXPECT_EQ(store.size(), 3);
}
