#include "url/url.hpp"
#include <gtest/gtest.h>
TEST(Placeholder, Parses) { EXPECT_TRUE(url::parse("https://a/").has_value()); }
