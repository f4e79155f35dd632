// velocard-cli's bash completion as a user meets it: an interactive bash in a pseudo-terminal,
// keys typed with Tab, the line run. Readline breaks words at "=" and replaces only the part after
// it, which calling the completion function directly does not show.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Drives a real bash through a pseudo-terminal. Each data row gets a fresh Shell, which types its
// setup lines and later the row's keys, reading the terminal up to this marker each time. The
// constructor has to consume the setup's marker before run() types anything, or run() would stop
// at that one and miss the command's output.
const QByteArray Done = "completion-test-done";

// An interactive bash in a pseudo-terminal, with velocard-cli's completion loaded and velocard-cli
// a function that prints its arguments, so a completed line shows what the program would get.
class Shell
{
  public:
    Shell(const QString &folder, const QString &completion, bool withBashCompletion)
    {
        const QByteArray bash = QFile::encodeName(QStandardPaths::findExecutable(u"bash"_s));
        if (bash.isEmpty()) {
            m_whyNot = u"no bash here"_s;
            return;
        }
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 250;
        // Returns in both processes: the child sees 0 and has the terminal as its standard
        // streams, the parent gets the other end in m_master.
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid < 0) {
            m_whyNot = u"no pseudo-terminal here"_s;
            return;
        }
        if (m_pid == 0) {
            // The child either becomes bash or leaves through _exit, so it never runs on into a
            // second copy of the test. Starting in folder lets relative file names complete
            // against the files made by init().
            if (::chdir(QFile::encodeName(folder).constData()) != 0)
                ::_exit(127);
            ::setenv("TERM", "dumb", 1);
            ::setenv("INPUTRC", "/dev/null", 1);
            ::setenv("HOME", QFile::encodeName(folder).constData(), 1);
            ::execl(bash.constData(), "bash", "--norc", "--noprofile", "-i", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // printf reuses its format for each argument, so sync . --from=ger comes out as
        // <sync><.><--from=ger>, with the marker on the next line.
        QByteArray setup =
            "PS1='$ '; bind 'set bell-style none'\n"
            "velocard-cli() { printf '<%s>' \"$@\"; printf '\\n%s%s\\n' completion-test -done; }\n";
        if (withBashCompletion)
            setup += "source /usr/share/bash-completion/bash_completion\n";
        setup += "source '" + QFile::encodeName(completion) + "'\n";
        // Bash runs typed lines in order, so this marker appears only after the completion script
        // has been sourced.
        write(setup + "printf '%s%s\\n' completion-test -done\n");
        m_ready = !readUntilDone().isNull();
        if (!m_ready)
            m_whyNot = u"the shell did not start: "_s + QString::fromLocal8Bit(m_output);
    }
    ~Shell()
    {
        // The check matters: with m_pid still -1, kill would signal every process the user may
        // signal. SIGKILL is used because an interactive bash ignores SIGTERM, and waitpid then
        // reaps the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    bool ready() const { return m_ready; }
    QString whyNot() const { return m_whyNot; }

    // Types keys (a Tab completes), then Enter; the arguments velocard-cli got, or null when the
    // line did not run.
    std::optional<QStringList> run(const QByteArray &keys)
    {
        write(keys + '\r');
        const QByteArray output = readUntilDone();
        if (output.isNull())
            return std::nullopt;
        // Anchoring to the whole line rules out the echoed command line, which has a prompt before
        // it. The optional \r is there because the terminal turns \n into \r\n.
        static const QRegularExpression line(u"^((?:<[^>]*>)*)\r?$"_s, QRegularExpression::MultilineOption);
        QRegularExpressionMatch found;
        // The group may match nothing, so blank lines match too and are passed over; the last line
        // with arguments wins.
        for (auto it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (!match.captured(1).isEmpty())
                found = match;
        }
        if (!found.hasMatch())
            return std::nullopt;
        QString arguments = found.captured(1);
        // <sync><.> loses its outer brackets to become sync><. and then splits into sync and a
        // single dot.
        arguments.chop(1);
        return arguments.mid(1).split(u"><"_s);
    }

    QByteArray output() const { return m_output; }

  private:
    void write(const QByteArray &bytes)
    {
        // A write may take only part of the bytes, so the loop resumes at done. Errors other than
        // EINTR end it without a report.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

    // What the terminal showed up to the next marker line; null when none came in time.
    QByteArray readUntilDone()
    {
        // One budget of 20 seconds for the whole wait, not for each read.
        const QDeadlineTimer deadline(20000);
        m_output.clear();
        while (!deadline.hasExpired()) {
            pollfd fd{m_master, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check.
            if (::poll(&fd, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            // Reached when bash has exited, as Linux then fails the read; this ends the wait
            // early.
            if (n <= 0)
                break;
            m_output.append(buffer, n);
            // The marker as printed, not as typed: the typed line holds it in two pieces.
            if (m_output.contains('\n' + Done))
                return m_output;
        }
        // m_output keeps what did arrive, for the failure messages.
        return QByteArray();
    }

    pid_t m_pid = -1;
    int m_master = -1;
    bool m_ready = false;
    QString m_whyNot;
    QByteArray m_output;
};

} // namespace

class TestCompletionShell : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void completedLines_data();
    void completedLines();

  private:
    // Replaced by init() before every row, which deletes the previous row's folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCompletionShell::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Empty files will do, since the stub only prints its arguments. The names differ in case so
    // that F4 fits F40.GER but not f40.eng.
    for (const QString &name : {u"f40.eng"_s, u"F40.GER"_s, u"car.viv"_s, u"notes.txt"_s}) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void TestCompletionShell::completedLines_data()
{
    QTest::addColumn<bool>("withBashCompletion");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("arguments");

    for (const bool loaded : {false, true}) {
        const char *shell = loaded ? "with bash-completion" : "plain bash";
        const auto row = [&](const char *name, const QByteArray &keys, const QStringList &arguments) {
            QTest::addRow("%s, %s", shell, name) << loaded << keys << arguments;
        };
        row("value after --from=", "velocard-cli sync . --from=g\t", {u"sync"_s, u"."_s, u"--from=ger"_s});
        row("value after --lang=", "velocard-cli list . --lang=fr\t", {u"list"_s, u"."_s, u"--lang=fre"_s});
        row("value after --from", "velocard-cli sync . --from it\t",
            {u"sync"_s, u"."_s, u"--from"_s, u"ita"_s});
        row("Classe=", "velocard-cli set f40.eng Classe=n\t", {u"set"_s, u"f40.eng"_s, u"Classe=none"_s});
        row("CopCar=", "velocard-cli set f40.eng CopCar=y\t", {u"set"_s, u"f40.eng"_s, u"CopCar=yes"_s});
        // The 7 joins the key only if completion adds no space after the equals sign.
        row("key, then its value typed", "velocard-cli set f40.eng Ser\t7",
            {u"set"_s, u"f40.eng"_s, u"SerialNumber=7"_s});
        row("file after --json=", "velocard-cli set f40.eng --json=no\t",
            {u"set"_s, u"f40.eng"_s, u"--json=notes.txt"_s});
        row("record file", "velocard-cli show F4\t", {u"show"_s, u"F40.GER"_s});
        row("command", "velocard-cli renu\t .", {u"renumber"_s, u"."_s});
    }
}

void TestCompletionShell::completedLines()
{
    QFETCH(bool, withBashCompletion);
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, arguments);

    // Without the package the source line would fail and the row would merely repeat the plain
    // bash one.
    if (withBashCompletion && !QFile::exists(u"/usr/share/bash-completion/bash_completion"_s))
        QSKIP("the bash-completion package is not installed");
    Shell shell(m_dir->path(), QStringLiteral(VELOCARD_COMPLETION), withBashCompletion);
    if (!shell.ready())
        QSKIP(qPrintable(shell.whyNot()));
    const std::optional<QStringList> got = shell.run(keys);
    QVERIFY2(got, shell.output().constData());
    QCOMPARE(*got, arguments);
}

QTEST_GUILESS_MAIN(TestCompletionShell)
#include "TestCompletionShell.moc"
