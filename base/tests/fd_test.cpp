// The owned file descriptor.
#include "base/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace base {
namespace {

// Opens real pipes and asks the kernel whether a descriptor is still open once its Fd has been
// moved from, reset, assigned to or destroyed.
bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

TEST(Fd, ClosesOnReleaseAndMovesOwnership) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        Fd read_end(fds[0]);
        Fd write_end(fds[1]);
        Fd moved(std::move(read_end));
        EXPECT_EQ(read_end.get(), -1);
        EXPECT_EQ(moved.get(), fds[0]);
        write_end.reset();
        EXPECT_FALSE(is_open(fds[1]));
        EXPECT_EQ(write_end.get(), -1);
        EXPECT_TRUE(is_open(fds[0]));
    }
    EXPECT_FALSE(is_open(fds[0]));
}

TEST(Fd, MoveAssignmentClosesTheReplacedDescriptor) {
    int first[2];
    int second[2];
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
    ::close(first[1]);
    ::close(second[1]);
    {
        Fd target(first[0]);
        // Assignment swaps the descriptors, so the temporary takes first[0] and closes it when
        // this statement ends, before the checks below.
        target = Fd(second[0]);
        EXPECT_EQ(target.get(), second[0]);
        EXPECT_FALSE(is_open(first[0]));
    }
    EXPECT_FALSE(is_open(second[0]));
}

}  // namespace
}  // namespace base
