// The library's real system calls where the scripted frontend cannot reach
// them: an ioctl that the kernel fails with EINTR every time (here by a
// seccomp filter in a child process, as a driver that is interrupted
// forever would) must come back as a failure rather than hold the library.
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "DvbIo.h"
#include "DvbKernel.h"

namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;
#endif

constexpr int kNoSeccomp = 77;

// Makes every ioctl with this request fail with EINTR in the calling
// process; other system calls are untouched. False when the kernel refuses
// the filter.
bool InterruptEveryIoctl(unsigned long request)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 3),
        // The low 32 bits of the request (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(request), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINTR),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(DvbSystemIo, AnIoctlInterruptedEveryTimeFailsWithEintr)
{
    if (kAuditArch == 0 || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        GTEST_SKIP() << "no seccomp filter written for this architecture";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10); // a call that never returns ends the child here
        if (!InterruptEveryIoctl(FE_READ_STATUS))
            _exit(kNoSeccomp);
        fe_status_t status = static_cast<fe_status_t>(0);
        int result = tressel::dvb::SystemDvbIo().Ioctl(STDIN_FILENO, FE_READ_STATUS, &status);
        _exit(result < 0 && errno == EINTR ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSeccomp)
        GTEST_SKIP() << "the kernel refuses seccomp filters here";
    ASSERT_FALSE(WIFSIGNALED(status)) << "the ioctl never came back (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the ioctl did not fail with EINTR";
}

} // namespace
