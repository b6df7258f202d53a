// The SendMail line: URLs of a local MTA and of a provider, options, and
// commands; what check says of the password handling.
#include "transport/sendtarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/testutil.h"
#include "transport/command.h"

namespace {

struct speccase {
    const char* value;
    int kind;
    const char* url;  // or the problem
    const char* user;
    const char* password;
    bool starttls;
};

const speccase speccases[] = {
    {"smtp://localhost", SEND_SMTP, "smtp://localhost:25", "", "", false},
    {"SMTP://127.0.0.1:2525", SEND_SMTP, "smtp://127.0.0.1:2525", "", "", false},
    {"smtp://mx.pond.test/gate.pond.test", SEND_SMTP, "smtp://mx.pond.test:25/gate.pond.test", "", "", false},
    {"smtps://me%40home@mail.example.net", SEND_SMTP, "smtps://mail.example.net:465", "me@home", "", false},
    {"smtp://me:p%3Ass@mail.example.net:587 starttls", SEND_SMTP, "smtp://mail.example.net:587", "me",
     "p:ss", true},
    {"smtp://[::1]:25", SEND_SMTP, "smtp://[::1]:25", "", "", false},
    {"smtp://me@mail.example.net:587 starttls secret=/etc/pondlark/smtp.secret cafile=/etc/ca.pem",
     SEND_SMTP, "smtp://mail.example.net:587", "me", "", true},
    {"/usr/sbin/sendmail -oi -t", SEND_COMMAND, "", "", "", false},
    {"http://localhost", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"smtp://", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"smtp://host:0", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"smtp://host:65536", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"smtp://ho st", SEND_NONE, "unknown SendMail option", "", "", false},
    {"smtp://host;rm -rf", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"smtp://me:bad%2@host", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"smtp://host tls", SEND_NONE, "unknown SendMail option", "", "", false},
    {"sendmail -t", SEND_NONE, "invalid SendMail URL", "", "", false},
    {"/usr/sbin/sendmail \"-oi -t", SEND_NONE, "SendMail command has an unclosed quote", "", "", false},
};

TEST(sendtarget, readsthesendmailline) {
    for (const speccase& c : speccases) {
        sendtarget s;
        std::string problem;
        int r = parsesendtarget(c.value, s, problem);
        EXPECT_EQ(s.kind, c.kind) << c.value;
        if (c.kind == SEND_NONE) {
            EXPECT_NE(r, 0) << c.value;
            EXPECT_EQ(problem, c.url) << c.value;
            continue;
        }
        ASSERT_EQ(r, 0) << c.value << ": " << problem;
        if (c.kind == SEND_SMTP) {
            EXPECT_EQ(s.url, c.url) << c.value;
            EXPECT_EQ(s.user, c.user) << c.value;
            EXPECT_EQ(s.password, c.password) << c.value;
            EXPECT_EQ(s.starttls, c.starttls) << c.value;
        }
    }
    sendtarget s;
    std::string problem;
    ASSERT_EQ(parsesendtarget("/usr/sbin/sendmail -oi \"-f gate@pond.test\" -t", s, problem), 0);
    EXPECT_EQ(s.argv, (std::vector<std::string>{"/usr/sbin/sendmail", "-oi", "-f gate@pond.test", "-t"}));
}

TEST(sendtarget, apasswordisonlyreadfromaprivatefile) {
    scratchdir d;
    std::string secret = d / "smtp.secret";
    writefile(secret, "s3cr3t\nignored\n");
    writefile(d / "pondlark.cfg", "");
    chmod((d / "pondlark.cfg").c_str(), 0644);
    sendtarget s;
    std::string problem, pw;
    ASSERT_EQ(parsesendtarget("smtps://me@mail.example.net secret=" + secret, s, problem), 0);

    chmod(secret.c_str(), 0600);
    EXPECT_EQ(loadpassword(s, pw, problem), 0) << problem;
    EXPECT_EQ(pw, "s3cr3t");
    EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), "");

    chmod(secret.c_str(), 0640);
    EXPECT_NE(loadpassword(s, pw, problem), 0);
    EXPECT_EQ(problem, "SendMail secret file readable by others");
    EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), "SendMail secret file readable by others");

    // Judged by what is opened: a link leads to the file it names, and
    // that one must be private too.
    writefile(d / "open.secret", "visible\n");
    chmod((d / "open.secret").c_str(), 0644);
    unlink(secret.c_str());
    ASSERT_EQ(symlink((d / "open.secret").c_str(), secret.c_str()), 0);
    EXPECT_NE(loadpassword(s, pw, problem), 0);
    EXPECT_EQ(problem, "SendMail secret file readable by others");
    unlink(secret.c_str());
    writefile(secret, "s3cr3t\n");
    chmod(secret.c_str(), 0600);
    if (geteuid() == 0) {
        // Another user's file, however private, is not the sysop's secret.
        ASSERT_EQ(chown(secret.c_str(), 65534, 65534), 0);
        EXPECT_NE(loadpassword(s, pw, problem), 0);
        EXPECT_EQ(problem, "SendMail secret file belongs to another user");
        ASSERT_EQ(chown(secret.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(loadpassword(s, pw, problem), 0) << problem;

    ASSERT_EQ(parsesendtarget("smtps://me:pw@mail.example.net", s, problem), 0);
    EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), "SendMail password in a file others can read");
    chmod((d / "pondlark.cfg").c_str(), 0600);
    EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), "");

    ASSERT_EQ(parsesendtarget("smtps://mail.example.net starttls", s, problem), 0);
    EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), "SendMail starttls needs smtp://");
    ASSERT_EQ(parsesendtarget("/no/such/sendmail -t", s, problem), 0);
    EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), "SendMail command not found");
}

// A user's password goes only over TLS, unless the line says insecure.
TEST(sendtarget, nopasswordinclear) {
    scratchdir d;
    writefile(d / "pondlark.cfg", "");
    struct {
        const char* value;
        bool clear;
        const char* problem;
    } cases[] = {
        {"smtp://me@mail.example.net:587", true,
         "SendMail would send its password in clear: it does not log in without smtps:// or starttls"},
        {"smtp://me@mail.example.net:587 starttls", false, ""},
        {"smtps://me@mail.example.net", false, ""},
        {"smtp://mail.example.net", false, ""},
        {"smtp://me@mail.example.net insecure", true, "SendMail insecure: the password crosses the network in clear"},
        {"smtp://me@127.0.0.1:2525 insecure", true, ""},
        {"smtp://me@localhost insecure", true, ""},
    };
    for (const auto& c : cases) {
        sendtarget s;
        std::string problem;
        ASSERT_EQ(parsesendtarget(c.value, s, problem), 0) << c.value;
        EXPECT_EQ(cleartextlogin(s), c.clear) << c.value;
        EXPECT_EQ(sendtargetproblem(s, d / "pondlark.cfg"), c.problem) << c.value;
    }
}

}  // namespace
