#pragma once

// Waiting in GoogleTest tests for something the event loop brings about.
//
// Qt's QTRY_* macros report a failure to Qt's own test log and return quietly, which GoogleTest
// counts as a pass; these fail the test instead. Both spin the event loop until the condition
// holds or `ms` milliseconds have passed, and return from the test when it never holds.

#include <QTest>
#include <gtest/gtest.h>

#define QUELMO_WAIT_TRUE(condition, ms)                                                            \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ms))                 \
        << "still false after " << (ms) << " ms: " #condition

#define QUELMO_WAIT_EQ(actual, expected, ms)                                                       \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ms);                         \
        ASSERT_EQ(actual, expected) << "after " << (ms) << " ms";                                  \
    } while (false)
