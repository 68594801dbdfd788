// The rigctl protocol without sockets: what each command line answers and
// what it tunes, the bounds on what a session holds, and where the control
// port listens for which settings.

#include "netcontrol/rigctlprotocol.h"
#include "netcontrol/rigctlserver.h"

#include <optional>

#include <QRandomGenerator>
#include <QTest>

namespace {

using rigctl::TuneResult;

// The program as a session sees it: its state, and the result the next
// frequency command that goes to the receiver will have. It records what it
// was asked to tune; an acknowledged frequency is then tuned and on line.
struct TableHost
{
    // The three flags all start false. commandLines sets onLine, scanning and tuning from its row.
    // 14230000 Hz is what every get_freq answers until something is tuned.
    rigctl::ReceiverState state{14230000, false, false, false};
    // Acknowledged by default, so a tune is answered RPRT 0 and leaves the receiver on line,
    // unless a row sets another result.
    TuneResult result = TuneResult::Acknowledged;
    // Every frequency actually sent, in order. A set that is refused, answered Busy, or skipped
    // because it matches the on-line frequency leaves no entry here.
    QList<qint64> tuned;

    // The lambda captures this, so the host must outlive the session. Because the state is read at
    // each call, a tune shows in the next get_freq of the same feed, as in "set_freq then get".
    RigctlSession::StateSource source()
    {
        return [this] { return state; };
    }
    // Handed to feed() on each call; it only forwards to tune(), so the list and the state change
    // together.
    RigctlSession::Tuner tuner()
    {
        return [this](qint64 hz) { return tune(hz); };
    }
    // The frequency is stored even when the receiver fails, but onLine follows the result. After
    // ReceiverError the receiver is off line, so an identical second set is sent again. "again
    // after an error" therefore records 7050000 twice.
    TuneResult tune(qint64 hz)
    {
        tuned << hz;
        state.frequencyHz = hz;
        state.onLine = result == TuneResult::Acknowledged;
        return result;
    }
};

// Concatenates the replies in order; an empty list gives an empty array. Rows compare the whole
// output, so how it splits into per-command replies is only checked in oneReplyPerCommand.
QByteArray joined(const QList<QByteArray> &replies)
{
    QByteArray all;
    for (const QByteArray &reply : replies)
        all += reply;
    return all;
}

} // namespace

using Tuned = QList<qint64>;

class RigctlProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot supplies the rows for the slot of the same name.
    void reportingReceiver_data();
    void reportingReceiver();
    void commandLines_data();
    void commandLines();
    void frequencyArgument_data();
    void frequencyArgument();
    void oneReplyPerCommand();
    void runStopsAtTheReceiver_data();
    void runStopsAtTheReceiver();
    void linesArriveInPieces();
    void quitEndsTheSession();
    void overlongLineIsRefusedAndHeldBounded();
    void stateDumpHasTheProtocolOneShape();
    void garbageKeepsEveryBound();
    void listenSettings_data();
    void listenSettings();
};

void RigctlProtocolTest::commandLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("receiver");   // "off line", "on line", "scanning", "tuning"
    QTest::addColumn<int>("result");         // the receiver's answer, a TuneResult
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<Tuned>("tuned");

    // The column holds an int, so TuneResult values are stored as int and cast back in
    // commandLines.
    const int ack = int(TuneResult::Acknowledged);
    // Most rows start off line with an acknowledging receiver and expect nothing tuned unless a
    // list is given.
    auto row = [&](const char *name, const QByteArray &input, const QByteArray &expected, const Tuned &tuned = {}) {
        QTest::newRow(name) << input << "off line" << ack << expected << tuned;
    };

    // Reading.
    row("get_freq short", "f\n", "14230000\n");
    row("get_freq long", "\\get_freq\n", "14230000\n");
    row("get_freq extended", "+f\n", "get_freq:\nFrequency: 14230000\nRPRT 0\n");
    row("get_freq extended long", "+\\get_freq\n", "get_freq:\nFrequency: 14230000\nRPRT 0\n");
    row("get_freq semicolon", ";f\n", "get_freq:;Frequency: 14230000;RPRT 0\n");
    row("get_mode pipe", "|m\n", "get_mode:|Mode: USB|Passband: 0|RPRT 0\n");
    row("get_mode comma", ",\\get_mode\n", "get_mode:,Mode: USB,Passband: 0,RPRT 0\n");
    row("get_mode", "m\n", "USB\n0\n");
    row("get_vfo", "v\n", "VFOA\n");
    row("get_vfo extended", "+v\n", "get_vfo:\nVFO: VFOA\nRPRT 0\n");
    row("get_split_vfo", "s\n", "0\nVFOA\n");
    row("get_split_vfo extended", "+s\n", "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n");
    row("get_ptt", "t\n", "0\n");
    row("get_ptt long extended", "+\\get_ptt\n", "get_ptt:\nPTT: 0\nRPRT 0\n");
    row("get_powerstat", "\\get_powerstat\n", "1\n");
    row("get_powerstat extended", "+\\get_powerstat\n", "get_powerstat:\nPower Status: 1\nRPRT 0\n");
    row("chk_vfo", "\\chk_vfo\n", "0\n");
    row("chk_vfo extended", "+\\chk_vfo\n", "chk_vfo:\nChkVFO: 0\nRPRT 0\n");
    // The dump is compared to rigctl::stateDump() itself. Its layout is checked on its own in
    // stateDumpHasTheProtocolOneShape.
    row("dump_state", "\\dump_state\n", rigctl::stateDump());
    row("dump_state extended", "+\\dump_state\n", "dump_state:\n" + rigctl::stateDump() + "RPRT 0\n");

    // Tuning.
    row("set_freq short", "F 7050000\n", "RPRT 0\n", {7050000});
    row("set_freq long", "\\set_freq 7050000\n", "RPRT 0\n", {7050000});
    // An extended reply echoes the command name and its argument as given, then the RPRT code.
    row("set_freq extended", "+F 7050000\n", "set_freq: 7050000\nRPRT 0\n", {7050000});
    // The character before the command replaces each line end between the reply's fields, while
    // the final line end stays a newline.
    row("set_freq extended long pipe", "|\\set_freq 7050000\n", "set_freq: 7050000|RPRT 0\n", {7050000});
    row("set_freq argument glued", "F7050000\n", "RPRT 0\n", {7050000});
    row("set_freq blanks and tabs", " \t F \t 7050000 \t\n", "RPRT 0\n", {7050000});
    // The decimal text is parsed and rounded to a whole 10 Hz step: 14230000.000000 becomes
    // 14230000.
    row("set_freq decimals as Hamlib sends", "F 14230000.000000\n", "RPRT 0\n", {14230000});
    row("set_freq lowest", "F 10000\n", "RPRT 0\n", {10000});
    row("set_freq highest", "F 30000000\n", "RPRT 0\n", {30000000});
    // Out-of-range values are answered RPRT -1 and never reach the tuner, so tuned stays empty.
    row("set_freq below range", "F 9999.99\n", "RPRT -1\n");
    row("set_freq above range", "F 30000000.01\n", "RPRT -1\n");
    row("set_freq far above range", "F 145800000\n", "RPRT -1\n");
    row("set_freq zero", "F 0\n", "RPRT -1\n");
    row("set_freq negative", "F -14230000\n", "RPRT -1\n");
    row("set_freq not a number", "F abc\n", "RPRT -1\n");
    row("set_freq missing", "F\n", "RPRT -1\n");
    // Even a refused set echoes its argument in extended form before the error code.
    row("set_freq out of range extended", "+F 5000\n", "set_freq: 5000\nRPRT -1\n");
    row("set_freq then get", "F 7050000\nf\n", "RPRT 0\n7050000\n", {7050000});

    // Several commands on a line, several lines in one piece.
    row("compound set and get", "F 7050000 f\n", "RPRT 0\n7050000\n", {7050000});
    // Traced: f gives 14230000, v gives VFOA, m gives USB and 0, s gives 0 and VFOA, t gives 0.
    // That makes seven reply lines.
    row("compound gets", "f v m s t\n", "14230000\nVFOA\nUSB\n0\n0\nVFOA\n0\n");
    // Single-letter commands need no blank between them: "fv" runs f then v.
    row("compound glued gets", "fv\n", "14230000\nVFOA\n");
    row("pipelined lines", "F 7050000\nf\n+f\n",
        "RPRT 0\n7050000\nget_freq:\nFrequency: 7050000\nRPRT 0\n", {7050000});
    row("pipelined tunings", "F 7050000\nF 7060000\n", "RPRT 0\nRPRT 0\n", {7050000, 7060000});
    row("carriage returns", "f\r\nv\r\n", "14230000\nVFOA\n");
    // A bare carriage return ends a line as well as a newline does.
    row("bare carriage returns", "f\rv\r", "14230000\nVFOA\n");
    // Blank and whitespace-only lines give no reply at all.
    row("empty lines", "\n\n   \n\t\nf\n", "14230000\n");
    row("comment", "# a note\nf\n", "14230000\n");

    // The one VFO.
    row("set_vfo VFOA", "V VFOA\n", "RPRT 0\n");
    row("set_vfo currVFO", "V currVFO\n", "RPRT 0\n");
    row("set_vfo VFO", "V VFO\n", "RPRT 0\n");
    row("set_vfo Main", "V Main\n", "RPRT 0\n");
    row("set_vfo MainA", "V MainA\n", "RPRT 0\n");
    row("set_vfo extended", "+V VFOA\n", "set_vfo: VFOA\nRPRT 0\n");
    row("set_vfo VFOB", "V VFOB\n", "RPRT -1\n");
    row("set_vfo missing", "V\n", "RPRT -1\n");

    // What this receiver does not offer; arguments are taken off the line.
    row("set_ptt", "T 1\n", "RPRT -11\n");
    row("set_mode", "M USB 2400\n", "RPRT -11\n");
    row("set_mode extended", "+M USB 2400\n", "set_mode: USB 2400\nRPRT -11\n");
    row("set_mode long", "\\set_mode LSB 2400\n", "RPRT -11\n");
    row("set_split_vfo", "S 1 VFOB\n", "RPRT -11\n");
    row("set_mode then get", "M USB 2400 f\n", "RPRT -11\n14230000\n");
    row("get_level", "l STRENGTH\n", "RPRT -11\n");
    row("get_info", "_\n", "RPRT -11\n");
    row("dump_caps", "\\dump_caps\n", "RPRT -11\n");

    // Unknown commands end their line; the next line runs.
    row("unknown short", "K\n", "RPRT -11\n");
    row("unknown long", "\\frobnicate 1 f\n", "RPRT -11\n");
    row("unknown long extended", "+\\frobnicate\n", "RPRT -11\n");
    row("empty long name", "\\\n", "RPRT -11\n");
    row("unknown then next line", "K f\nf\n", "RPRT -11\n14230000\n");
    row("prefix alone", "+\n", "RPRT -11\n");
    // The length is given explicitly so the control byte counts; for the nul row below, a bare
    // literal would stop at the nul.
    row("control character", QByteArray("\x01 f\nf\n", 6), "RPRT -11\n14230000\n");
    row("nul byte", QByteArray("\0f\nf\n", 5), "RPRT -11\n14230000\n");
    row("high byte", "\xff\xfe\nf\n", "RPRT -11\n14230000\n");

    // The receiver's answer.
    QTest::newRow("receiver answers wrongly") << QByteArray("F 7050000\n") << "off line"
        << int(TuneResult::ReceiverError) << QByteArray("RPRT -8\n") << Tuned{7050000};
    QTest::newRow("receiver silent") << QByteArray("F 7050000\n") << "off line"
        << int(TuneResult::NoAnswer) << QByteArray("RPRT -5\n") << Tuned{7050000};
    QTest::newRow("receiver silent extended") << QByteArray("+F 7050000\n") << "off line"
        << int(TuneResult::NoAnswer) << QByteArray("set_freq: 7050000\nRPRT -5\n") << Tuned{7050000};
    QTest::newRow("scan began before the command ran") << QByteArray("F 7050000\n") << "off line"
        << int(TuneResult::Refused) << QByteArray("RPRT -9\n") << Tuned{7050000};

    // A scan owns the frequency: sets are refused, gets go on.
    QTest::newRow("scan refuses set") << QByteArray("F 7050000\nf\n") << "scanning" << ack
        << QByteArray("RPRT -9\n14230000\n") << Tuned{};
    QTest::newRow("scan refuses long set extended") << QByteArray("+\\set_freq 7050000\n") << "scanning" << ack
        << QByteArray("set_freq: 7050000\nRPRT -9\n") << Tuned{};
    // The range check comes first: an out-of-range set is -1 even while scanning.
    QTest::newRow("scan out of range stays invalid") << QByteArray("F 5000\n") << "scanning" << ack
        << QByteArray("RPRT -1\n") << Tuned{};
    QTest::newRow("scan gets") << QByteArray("f m v \\get_powerstat\n") << "scanning" << ack
        << QByteArray("14230000\nUSB\n0\nVFOA\n1\n") << Tuned{};

    // The frequency the receiver has acknowledged is not sent again.
    QTest::newRow("same frequency on line") << QByteArray("F 14230000\n") << "on line" << ack
        << QByteArray("RPRT 0\n") << Tuned{};
    // The argument is compared after rounding. 14230004.9 is below half a 10 Hz step, so it rounds
    // to 14230000, which is current, and nothing goes out.
    QTest::newRow("same after rounding on line") << QByteArray("+F 14230004.9\n") << "on line" << ack
        << QByteArray("set_freq: 14230004.9\nRPRT 0\n") << Tuned{};
    // When off line, the same frequency is sent again, since it was never acknowledged.
    QTest::newRow("same frequency off line") << QByteArray("F 14230000\n") << "off line" << ack
        << QByteArray("RPRT 0\n") << Tuned{14230000};
    QTest::newRow("other frequency on line") << QByteArray("F 14230010\n") << "on line" << ack
        << QByteArray("RPRT 0\n") << Tuned{14230010};
    QTest::newRow("again after an error") << QByteArray("F 7050000\nF 7050000\n") << "on line"
        << int(TuneResult::ReceiverError) << QByteArray("RPRT -8\nRPRT -8\n") << Tuned{7050000, 7050000};
    // The first set is acknowledged, which puts the host on line, so the identical second one is
    // answered without being sent.
    QTest::newRow("same frequency twice") << QByteArray("F 7050000\nF 7050000\n") << "off line" << ack
        << QByteArray("RPRT 0\nRPRT 0\n") << Tuned{7050000};

    // Another frequency command waits for the receiver: sets are answered
    // Busy at once, even for the frequency being tuned; gets go on.
    QTest::newRow("busy set") << QByteArray("F 7050000\n") << "tuning" << ack
        << QByteArray("RPRT -14\n") << Tuned{};
    QTest::newRow("busy set of the frequency being tuned") << QByteArray("F 14230000\n") << "tuning" << ack
        << QByteArray("RPRT -14\n") << Tuned{};
    QTest::newRow("busy set extended") << QByteArray("+\\set_freq 7050000\n") << "tuning" << ack
        << QByteArray("set_freq: 7050000\nRPRT -14\n") << Tuned{};
    QTest::newRow("busy out of range stays invalid") << QByteArray("F 5000\n") << "tuning" << ack
        << QByteArray("RPRT -1\n") << Tuned{};
    // V VFOA is not a frequency command, so it is answered RPRT 0 while tuning.
    QTest::newRow("busy gets") << QByteArray("f v \\chk_vfo V VFOA\n\\dump_state\n") << "tuning" << ack
        << QByteArray("14230000\nVFOA\n0\nRPRT 0\n" + rigctl::stateDump()) << Tuned{};
}

// The whole input goes in one feed. Every row ends with a line end, so the session must hold no
// bytes afterwards and must stay open.
void RigctlProtocolTest::commandLines()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, receiver);
    QFETCH(int, result);
    QFETCH(QByteArray, expected);
    QFETCH(Tuned, tuned);

    TableHost host;
    // At most one of the three flags is true for a row; "off line" leaves them all false.
    host.state.onLine = receiver == "on line";
    host.state.scanning = receiver == "scanning";
    host.state.tuning = receiver == "tuning";
    host.result = TuneResult(result);
    RigctlSession session(host.source());
    QCOMPARE(joined(session.feed(input, host.tuner())), expected);
    QCOMPARE(host.tuned, tuned);
    QVERIFY(!session.isClosed());
    QCOMPARE(session.bufferedBytes(), 0);
}

// Arguments are rounded to 10 Hz steps with ties to even. 7050005 is 705000.5 steps, which rounds
// to 705000, giving 7050000. 7050015 is 705001.5 steps, which rounds to 705002, giving 7050020.
void RigctlProtocolTest::frequencyArgument_data()
{
    QTest::addColumn<QByteArray>("text");
    // A refused argument gives nullopt, which value_or turns into -1. No accepted value can be -1,
    // because negatives are refused.
    QTest::addColumn<qint64>("hz");   // -1: refused

    QTest::newRow("whole") << QByteArray("14230000") << qint64(14230000);
    QTest::newRow("plus sign") << QByteArray("+14230000") << qint64(14230000);
    QTest::newRow("below half a step") << QByteArray("7050004.9") << qint64(7050000);
    QTest::newRow("above half a step") << QByteArray("7050005.1") << qint64(7050010);
    QTest::newRow("tie to even, down") << QByteArray("7050005") << qint64(7050000);
    QTest::newRow("tie to even, up") << QByteArray("7050015") << qint64(7050020);
    QTest::newRow("exponent") << QByteArray("7.05e6") << qint64(7050000);
    QTest::newRow("exponent with sign") << QByteArray("705E+4") << qint64(7050000);
    QTest::newRow("leading fraction point") << QByteArray(".1e5") << qint64(10000);
    QTest::newRow("trailing point") << QByteArray("10000.") << qint64(10000);
    QTest::newRow("lowest") << QByteArray("10000") << qint64(10000);
    QTest::newRow("highest") << QByteArray("30000000") << qint64(30000000);
    QTest::newRow("just below lowest") << QByteArray("9999.999") << qint64(-1);
    // 9995 is 999.5 steps and would round to 10000, yet it is refused. The range is judged on the
    // unrounded value, as is 30000000.001 below.
    QTest::newRow("rounds into range but lies below") << QByteArray("9995") << qint64(-1);
    QTest::newRow("just above highest") << QByteArray("30000000.001") << qint64(-1);
    // 1e400 does not fit a double and is refused rather than clamped.
    QTest::newRow("huge exponent") << QByteArray("1e400") << qint64(-1);
    QTest::newRow("negative") << QByteArray("-14230000") << qint64(-1);
    QTest::newRow("empty") << QByteArray("") << qint64(-1);
    QTest::newRow("point alone") << QByteArray(".") << qint64(-1);
    QTest::newRow("exponent without digits") << QByteArray("14e") << qint64(-1);
    QTest::newRow("inf") << QByteArray("inf") << qint64(-1);
    QTest::newRow("nan") << QByteArray("nan") << qint64(-1);
    QTest::newRow("hexadecimal") << QByteArray("0x10000") << qint64(-1);
    QTest::newRow("comma decimal") << QByteArray("14230000,5") << qint64(-1);
    QTest::newRow("unit") << QByteArray("14230kHz") << qint64(-1);
    QTest::newRow("two points") << QByteArray("14.230.000") << qint64(-1);
}

void RigctlProtocolTest::frequencyArgument()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, hz);
    QCOMPARE(rigctl::frequencyArgument(text).value_or(-1), hz);
}

// receive() only buffers the input. run() stops before the first set_freq and returns nothing,
// leaving the frequency in pendingTune(). finishTune() takes the receiver's result and gives that
// command's reply. The next run() resumes mid-line and gives one reply per command: +m in extended
// form, T 1 as -11, then v from the next line.
void RigctlProtocolTest::oneReplyPerCommand()
{
    TableHost host;
    RigctlSession session(host.source());
    session.receive("F 7050000 f +m T 1\nv\n");
    QVERIFY(session.hasLine());
    QVERIFY(session.run().isEmpty());
    // The frequency waits here until the caller reports the receiver's result.
    QCOMPARE(session.pendingTune(), std::optional<qint64>(7050000));
    QCOMPARE(session.finishTune(host.tune(7050000)), QByteArray("RPRT 0\n"));
    QVERIFY(!session.pendingTune());
    QCOMPARE(session.run(), (QList<QByteArray>{"7050000\n", "get_mode:\nMode: USB\nPassband: 0\nRPRT 0\n",
                                               "RPRT -11\n", "VFOA\n"}));
    QVERIFY(!session.hasLine());
    // Once the buffer is drained, further runs return nothing.
    QVERIFY(session.run().isEmpty());
}

void RigctlProtocolTest::runStopsAtTheReceiver_data()
{
    QTest::addColumn<QByteArray>("input");
    // Entries alternate: the first run(), then for each pending tune, its finishTune() reply
    // followed by the next run() joined.
    QTest::addColumn<QList<QByteArray>>("runs");   // the replies of each run() and finishTune(), joined
    QTest::addColumn<Tuned>("tuned");

    using Runs = QList<QByteArray>;
    QTest::newRow("two lines") << QByteArray("F 7050000\nf\nF 7060000\nf\n")
        << Runs{"", "RPRT 0\n", "7050000\n", "RPRT 0\n", "7060000\n"} << Tuned{7050000, 7060000};
    QTest::newRow("one line") << QByteArray("F 7050000 f F 7060000 f\n")
        << Runs{"", "RPRT 0\n", "7050000\n", "RPRT 0\n", "7060000\n"} << Tuned{7050000, 7060000};
    // The prefix belongs to each command. The second set uses '|' inside its extended reply, and
    // each run after a finishTune stops at once at the next set, or at the end.
    QTest::newRow("extended") << QByteArray("+F 7050000 |F 7060000\n")
        << Runs{"", "set_freq: 7050000\nRPRT 0\n", "", "set_freq: 7060000|RPRT 0\n", ""} << Tuned{7050000, 7060000};
    // Invalid sets never become pending; their -1 replies come out of the first run.
    QTest::newRow("refused ones are answered at once") << QByteArray("F 5000\nF x\nF 7050000\nf\n")
        << Runs{"RPRT -1\nRPRT -1\n", "RPRT 0\n", "7050000\n"} << Tuned{7050000};
    QTest::newRow("gets before the first") << QByteArray("f\nF 7050000\n")
        << Runs{"14230000\n", "RPRT 0\n", ""} << Tuned{7050000};
    // The repeat matches the acknowledged on-line frequency, so it is answered in the same run
    // that follows finishTune, together with the get.
    QTest::newRow("the same one again is not sent") << QByteArray("F 7050000\nF 7050000\nf\n")
        << Runs{"", "RPRT 0\n", "RPRT 0\n7050000\n"} << Tuned{7050000};
}

// Drives the session step by step: run, and while a tune is pending, finish it with the host's
// result and run again.
void RigctlProtocolTest::runStopsAtTheReceiver()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, runs);
    QFETCH(Tuned, tuned);

    TableHost host;
    RigctlSession session(host.source());
    session.receive(input);
    QList<QByteArray> seen;
    seen << joined(session.run());
    // The loop ends when a run finishes without leaving a tune pending.
    while (const auto hz = session.pendingTune()) {
        // Nothing runs while the receiver has the command.
        QVERIFY(session.run().isEmpty());
        seen << session.finishTune(host.tune(*hz));
        seen << joined(session.run());
    }
    QCOMPARE(seen, runs);
    QCOMPARE(host.tuned, tuned);
    QVERIFY(!session.hasLine());
}

// Fed one byte at a time, no line is complete before its line end, and the replies match feeding
// it whole.
void RigctlProtocolTest::linesArriveInPieces()
{
    TableHost host;
    RigctlSession session(host.source());
    const QByteArray input = "F 7050000\n+f\n";
    QByteArray replies;
    for (char byte : input) {
        replies += joined(session.feed(QByteArray(1, byte), host.tuner()));
        if (byte != '\n')
            QVERIFY(!session.hasLine());
    }
    QCOMPARE(replies, QByteArray("RPRT 0\nget_freq:\nFrequency: 7050000\nRPRT 0\n"));
    QCOMPARE(host.tuned, Tuned{7050000});
}

// q answers RPRT 0 and closes the session. The set after it on the same line and all later input
// are dropped, so nothing is tuned and nothing stays buffered.
void RigctlProtocolTest::quitEndsTheSession()
{
    TableHost host;
    RigctlSession session(host.source());
    QCOMPARE(session.feed("f q F 7050000\nf\n", host.tuner()), (QList<QByteArray>{"14230000\n", "RPRT 0\n"}));
    QVERIFY(session.isClosed());
    QVERIFY(session.feed("f\nF 7050000\n", host.tuner()).isEmpty());
    QCOMPARE(session.bufferedBytes(), 0);
    QVERIFY(host.tuned.isEmpty());

    RigctlSession upper(host.source());
    // The extended Q gives only RPRT 0, with no header; feed is called here without a tuner.
    QCOMPARE(upper.feed("+Q\n"), QList<QByteArray>{"RPRT 0\n"});
    QVERIFY(upper.isClosed());
}

// MaxLineLength counts the bytes before the line end. MaxLineLength - 1 blanks plus 'f' is exactly
// the limit and runs; one more blank is refused.
void RigctlProtocolTest::overlongLineIsRefusedAndHeldBounded()
{
    TableHost host;
    RigctlSession session(host.source());

    // A line of exactly the longest length still runs.
    QCOMPARE(joined(session.feed(QByteArray(rigctl::MaxLineLength - 1, ' ') + "f\n")), QByteArray("14230000\n"));

    // A megabyte without a line end, in pieces: one refusal, nothing held.
    const QByteArray piece(4096, 'F');
    QByteArray replies;
    for (int i = 0; i < 256; ++i) {
        replies += joined(session.feed(piece));
        QVERIFY2(session.bufferedBytes() <= rigctl::MaxLineLength, qPrintable(QString::number(session.bufferedBytes())));
    }
    // "7050000" ends the overlong line, so it is never read as a frequency; only the f after it
    // runs.
    replies += joined(session.feed("7050000\nf\n", host.tuner()));
    QCOMPARE(replies, QByteArray("RPRT -1\n14230000\n"));
    QVERIFY(host.tuned.isEmpty());

    // One byte over the longest length.
    QCOMPARE(joined(session.feed(QByteArray(rigctl::MaxLineLength, ' ') + "f\nf\n")),
             QByteArray("RPRT -1\n14230000\n"));
}

void RigctlProtocolTest::stateDumpHasTheProtocolOneShape()
{
    // The fields NET rigctl reads at open, in its order, then the settings
    // of protocol 1; the exchange with Hamlib's own clients is tested
    // against the program itself.
    const QList<QByteArray> lines = rigctl::stateDump().split('\n');
    QCOMPARE(lines.last(), QByteArray());   // ends with a line end
    QCOMPARE(lines[0], QByteArray("1"));
    const QList<QByteArray> range = lines[3].split(' ');
    QCOMPARE(range.size(), 7);
    QCOMPARE(range[0].toDouble(), 10000.0);
    QCOMPARE(range[1].toDouble(), 30000000.0);
    QCOMPARE(lines[4], QByteArray("0 0 0 0 0 0 0"));   // end of receive ranges
    QCOMPARE(lines[5], QByteArray("0 0 0 0 0 0 0"));   // no transmit range
    QCOMPARE(lines[6].split(' ').last(), QByteArray("10"));
    QCOMPARE(lines[7], QByteArray("0 0"));
    QCOMPARE(lines[8], QByteArray("0 0"));
    for (int i = 15; i < 21; ++i)
        QCOMPARE(lines[i], QByteArray("0x0"));
    // Skips the 21 fixed lines and the empty element left after the final line end, leaving only
    // the key=value settings.
    const QList<QByteArray> settings = lines.mid(21, lines.size() - 22);
    QCOMPARE(settings, (QList<QByteArray>{"vfo_ops=0x0", "ptt_type=0x0", "targetable_vfo=0x0", "has_set_vfo=0",
                                          "has_get_vfo=1", "has_set_freq=1", "has_get_freq=1", "done"}));
}

// A fixed seed makes every round repeat identically.
void RigctlProtocolTest::garbageKeepsEveryBound()
{
    // Random bytes in random pieces, with line ends now and then. Whatever
    // comes, every reply is whole, the session holds no more than a line,
    // and anything tuned is a 10 Hz step inside the range.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 50; ++round) {
        TableHost host;
        RigctlSession session(host.source());
        // A random byte can be q or Q and close the session, which ends that round early.
        for (int piece = 0; piece < 200 && !session.isClosed(); ++piece) {
            QByteArray bytes(int(random.bounded(1, 600)), Qt::Uninitialized);
            for (char &byte : bytes) {
                // About 3% line ends, 17% blanks, 10% characters from frequency commands, and the
                // rest any byte. This keeps lines short enough to complete and makes some sets
                // valid.
                const quint32 r = random.bounded(100);
                byte = r < 3 ? '\n' : r < 20 ? ' ' : r < 30 ? "Ff+\\ .0123456789"[random.bounded(16)]
                                                          : char(random.bounded(256));
            }
            // Every reply, including refusals, must be non-empty and end in a newline.
            for (const QByteArray &reply : session.feed(bytes, host.tuner())) {
                QVERIFY(!reply.isEmpty());
                QCOMPARE(reply.back(), '\n');
            }
            QVERIFY(session.bufferedBytes() <= rigctl::MaxLineLength);
        }
        // Whatever got through to the tuner lies within the range and on a whole TuningStepHz
        // step.
        for (qint64 hz : host.tuned) {
            QVERIFY(hz >= rigctl::MinFrequencyHz && hz <= rigctl::MaxFrequencyHz);
            QCOMPARE(hz % rigctl::TuningStepHz, 0);
        }
    }
}

// An empty or zero port turns listening off without error, and the address is then not checked:
// "bogus" passes. A blank address or localhost means 127.0.0.1. A host name, a port above 65535, a
// negative port or trailing text is refused.
void RigctlProtocolTest::listenSettings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("listensOn");
    QTest::addColumn<int>("listensAt");
    QTest::addColumn<bool>("refused");

    QTest::newRow("absent") << "" << "" << false << "" << 0 << false;
    QTest::newRow("zero") << "0" << "" << false << "" << 0 << false;
    QTest::newRow("default port on loopback") << "4532" << "" << true << "127.0.0.1" << 4532 << false;
    QTest::newRow("blanks") << " 4532 " << "  " << true << "127.0.0.1" << 4532 << false;
    QTest::newRow("localhost") << "4532" << "localhost" << true << "127.0.0.1" << 4532 << false;
    QTest::newRow("all interfaces") << "4532" << "0.0.0.0" << true << "0.0.0.0" << 4532 << false;
    QTest::newRow("one interface") << "4600" << "192.168.1.20" << true << "192.168.1.20" << 4600 << false;
    QTest::newRow("ipv6 loopback") << "4532" << "::1" << true << "::1" << 4532 << false;
    QTest::newRow("highest port") << "65535" << "" << true << "127.0.0.1" << 65535 << false;
    QTest::newRow("port too large") << "65536" << "" << false << "" << 0 << true;
    QTest::newRow("negative port") << "-1" << "" << false << "" << 0 << true;
    QTest::newRow("port with text") << "4532x" << "" << false << "" << 0 << true;
    QTest::newRow("address a name") << "4532" << "radio.example" << false << "" << 0 << true;
    QTest::newRow("address off when port off") << "0" << "bogus" << false << "" << 0 << false;
}

void RigctlProtocolTest::listenSettings()
{
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(bool, enabled);
    QFETCH(QString, listensOn);
    QFETCH(int, listensAt);
    QFETCH(bool, refused);

    // Address and port are compared only when enabled, since a disabled or refused setting has
    // none to check.
    const rigctl::ListenSettings settings = rigctl::listenSettings(port, address);
    QCOMPARE(settings.enabled, enabled);
    // A setting counts as refused exactly when it carries an error text.
    QCOMPARE(!settings.error.isEmpty(), refused);
    if (enabled) {
        QCOMPARE(settings.address, QHostAddress(listensOn));
        QCOMPARE(int(settings.port), listensAt);
    }
}

// A receiver that reports (Hamlib): mode and level as last read, set_mode
// to the receiver. Without them the answers stay those of the built-in one.
void RigctlProtocolTest::reportingReceiver_data()
{
    // An empty mode means none was read, so m answers the built-in USB.
    QTest::addColumn<QByteArray>("mode");
    // -1000 means no reading, and strength is then left unset in the state.
    QTest::addColumn<int>("strength");       // -1000: none
    QTest::addColumn<bool>("modeSettable");
    QTest::addColumn<bool>("tuning");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("mode as read") << QByteArray("AM") << -1000 << true << false << QByteArray("m\n") << QByteArray("AM\n0\n");
    QTest::newRow("built-in mode") << QByteArray() << -1000 << false << false << QByteArray("m\n") << QByteArray("USB\n0\n");
    QTest::newRow("strength") << QByteArray() << 20 << false << false << QByteArray("l STRENGTH\n") << QByteArray("20\n");
    QTest::newRow("strength extended") << QByteArray() << -12 << false << false << QByteArray("+l STRENGTH\n")
                                       << QByteArray("get_level: STRENGTH\nLevel Value: -12\nRPRT 0\n");
    QTest::newRow("no strength") << QByteArray() << -1000 << false << false << QByteArray("l STRENGTH\n") << QByteArray("RPRT -11\n");
    QTest::newRow("other level") << QByteArray() << 20 << false << false << QByteArray("l AF\n") << QByteArray("RPRT -11\n");
    QTest::newRow("set_mode goes out") << QByteArray("AM") << -1000 << true << false << QByteArray("M USB 0\n") << QByteArray("RPRT 0\n");
    // A set_mode while a tune waits is answered Busy, as sets of frequency are.
    QTest::newRow("set_mode while busy") << QByteArray("AM") << -1000 << true << true << QByteArray("M USB 0\n") << QByteArray("RPRT -14\n");
    // set_mode needs both a mode and a passband; without the passband it is -1.
    QTest::newRow("set_mode missing passband") << QByteArray("AM") << -1000 << true << false << QByteArray("M USB\n") << QByteArray("RPRT -1\n");
    QTest::newRow("set_mode on the built-in receiver") << QByteArray() << -1000 << false << false << QByteArray("M USB 0\n") << QByteArray("RPRT -11\n");
}

void RigctlProtocolTest::reportingReceiver()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, strength);
    QFETCH(bool, modeSettable);
    QFETCH(bool, tuning);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // The row's tuning flag takes the third place; the frequency is the one get_freq reports in
    // the other tests.
    rigctl::ReceiverState state{14230000, false, tuning, true};
    state.mode = mode;
    if (strength != -1000)
        state.strength = strength;
    state.modeSettable = modeSettable;
    // The lambda captures state by reference, so each command reads the fields set above.
    RigctlSession session([&state] { return state; });
    // join() with no separator concatenates the replies, the same as joined().
    QCOMPARE(session.feed(input).join(), output);
    // The state dump offers STRENGTH exactly when the level can be read.
    QCOMPARE(session.feed("\\dump_state\n").join().contains("\n0x40000000\n"), strength != -1000);
}

// Runs the tests with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(RigctlProtocolTest)
#include "tst_rigctlprotocol.moc"
