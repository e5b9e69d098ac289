#include "tools/msgserver-mqtt/echofilter.h"
#include "tools/msgserver-mqtt/portconfig.h"

#include "core/net/qalixmsgclient.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

// The MQTT message server: its payload conversion driven directly, and the
// program itself between a mosquitto of the test's own and panel clients.
class TestMsgServerMqtt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void payload_data();
    void payload();
    void command_data();
    void command();
    void check_data();
    void check();
    void echoFilterBounds();

    void valuesReachAStartedPanelAndGoNoFurther_data();
    void valuesReachAStartedPanelAndGoNoFurther();
    void latePanelIsCurrentBesideAnEarlyOne();
    void commandGoesToItsTopic_data();
    void commandGoesToItsTopic();
    void brokerRestartDropsPanelsAndReportsAgain();
    void badPayloadsChangeNothingAndWarnOncePerTopic();
    void wrongLoginIsRefused();
    void overlongLineDropsThatPanelOnly();
    void panelShowsABrokerValue();
    void unreachableDeviceIsNotReported();
    void stateSurvivesABridgeRestart_data();
    void stateSurvivesABridgeRestart();
    void ownCommandIsNotReadBack_data();
    void ownCommandIsNotReadBack();
    void checkConnect_data();
    void checkConnect();

private:
    struct Panel;
    struct Mqtt311Broker;
    // `extra`: mosquitto.conf lines for the listener (TLS, login, ACL).
    bool startBroker(quint16 port = 0, const QByteArray &extra = QByteArray());
    bool panelsRefused();
    bool startBridge(const QByteArray &config = QByteArray(), const QString &listen = QStringLiteral("127.0.0.1:0"));
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);
    bool startSubscriber();
    std::unique_ptr<Panel> panel() { return std::make_unique<Panel>(bridgePort); }
    QByteArray bridgeErr() { return bridgeErrors += bridge.readAllStandardError(); }

    std::unique_ptr<QTemporaryDir> dir;
    QProcess broker;
    quint16 brokerPort = 0;
    QProcess bridge;
    quint16 bridgePort = 0;
    QByteArray bridgeOut;
    QByteArray bridgeErrors;
    QProcess subscriber;
    QByteArray seen; // "topic payload" lines from the subscriber
    QStringList clientArgs; // the broker's TLS and login for mosquitto_pub and mosquitto_sub
};

namespace {

const QString program = QStringLiteral(QALIX_BUILD_DIR "/msgserver-mqtt");

// Zigbee2MQTT-style (one JSON state for two ports), Tasmota-style, plain,
// and ports under the prefix.
const char testConfig[] = R"([broker]
url = mqtt://127.0.0.1:@PORT@
client_id = tst-bridge       ; inline comment
prefix = qalix
[panel]
user = demo
password = demo
[OUT.Kueche.1]
state = zigbee2mqtt/kueche
value = state
on = ON
off = OFF
command = zigbee2mqtt/kueche/set
command_template = {"state":"%v"}
[IN.Kueche.2]
state = zigbee2mqtt/kueche
value = climate.temperature
[OUT.Flur.1]
state = stat/flur/POWER
state2 = tele/flur/STATE
value2 = POWER
command = cmnd/flur/POWER
on = ON
off = OFF
[IN.Aussen.1]
state = sensors/aussen
)";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForOutput(QProcess &process, QByteArray &out, const QByteArray &marker, int msecs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    // The event loop runs meanwhile: the panel clients' lines go out through it.
    while (!out.contains(marker) && clock.elapsed() < msecs && process.state() != QProcess::NotRunning) {
        QTest::qWait(10);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    return out.contains(marker);
}

int quietly(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) ? process.exitCode() : -1;
}

void stop(QProcess &process)
{
    process.terminate();
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(5000))
        process.kill(), process.waitForFinished(5000);
}

} // namespace

// A panel client as the panel makes it, recording what it is told.
struct TestMsgServerMqtt::Panel
{
    explicit Panel(quint16 port, const QString &password = QStringLiteral("demo"))
        : client(loopbackClient(port, QStringLiteral("demo"), password))
    {
        QObject::connect(&client, &QalixMsgClient::received, [this](const QString &object, int port, bool out, double value) {
            values.insert(QStringLiteral("%1.%2.%3").arg(out ? "OUT" : "IN", object).arg(port), value);
        });
        client.connectToServer();
    }
    QalixMsgClient client;
    QMap<QString, double> values;
};

// An older broker in front of the test's own: it refuses MQTT 5 with the
// 3.1.1 answer, so the bridge falls back, and passes everything else on.
struct TestMsgServerMqtt::Mqtt311Broker : QTcpServer
{
    explicit Mqtt311Broker(quint16 upstream)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this, upstream] {
            while (QTcpSocket *in = nextPendingConnection()) {
                auto *out = new QTcpSocket(in);
                connect(in, &QTcpSocket::readyRead, in, [in, out, upstream] {
                    if (out->state() == QAbstractSocket::ConnectedState) {
                        out->write(in->readAll());
                    } else if (out->state() == QAbstractSocket::UnconnectedState) {
                        // CONNECT: header, length, "\0\4MQTT", protocol level.
                        const QByteArray head = in->peek(16);
                        const int at = head.indexOf("MQTT");
                        if (at < 0 || head.size() <= at + 4)
                            return;
                        if (head.at(at + 4) == 5) {
                            in->write(QByteArray("\x20\x02\x00\x01", 4));
                            in->disconnectFromHost();
                        } else {
                            out->connectToHost(QHostAddress::LocalHost, upstream);
                        }
                    }
                });
                connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
            }
        });
    }
};

void TestMsgServerMqtt::init()
{
    dir = std::make_unique<QTemporaryDir>();
    bridgeOut = bridgeErrors = seen = QByteArray();
    clientArgs.clear();
}

void TestMsgServerMqtt::cleanup()
{
    stop(subscriber);
    stop(bridge);
    stop(broker);
}

bool TestMsgServerMqtt::startBroker(quint16 port, const QByteArray &extra)
{
    brokerPort = port ? port : freePort();
    const QString conf = dir->filePath("mosquitto.conf");
    // Run as root it would switch to its own user, which cannot write here.
    writeFile(conf, QStringLiteral("listener %1 127.0.0.1\n%2persistence true\n"
                                   "persistence_location %3/\nlog_dest none\n%4")
                        .arg(brokerPort)
                        .arg(QString::fromUtf8(extra.isEmpty() ? QByteArray("allow_anonymous true\n") : extra),
                             dir->path(), ::getuid() == 0 ? QStringLiteral("user root\n") : QString())
                        .toUtf8());
    broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf});
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, brokerPort);
        if (probe.waitForConnected(100))
            return true;
        QTest::qWait(50);
    }
    return false;
}

bool TestMsgServerMqtt::startBridge(const QByteArray &config, const QString &listen)
{
    const QString file = dir->filePath("bridge.ini");
    QByteArray text = config.isEmpty() ? QByteArray(testConfig) : config;
    writeFile(file, text.replace("@PORT@", QByteArray::number(brokerPort)));
    bridge.start(program, {QStringLiteral("--config"), file, QStringLiteral("--listen"), listen});
    if (!waitForOutput(bridge, bridgeOut, "connected\n"))
        return false;
    const int at = bridgeOut.indexOf("listening on ");
    const QByteArray line = bridgeOut.mid(at, bridgeOut.indexOf('\n', at) - at);
    bridgePort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return bridgePort != 0;
}

bool TestMsgServerMqtt::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    QStringList args = clientArgs + QStringList{"-h", "127.0.0.1", "-p", QString::number(brokerPort), "-q", "1",
                                                "-t", topic, "-m", QString::fromUtf8(payload)};
    if (retain)
        args << "-r";
    return QProcess::execute(QStringLiteral("mosquitto_pub"), args) == 0;
}

// A panel that connects and logs in: taken, or closed at once without a line.
bool TestMsgServerMqtt::panelsRefused()
{
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, bridgePort);
    if (!refused.waitForConnected(2000))
        return false;
    refused.write("N\nLdemo=demo\n");
    QElapsedTimer clock;
    clock.start();
    while (refused.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < 5000)
        QTest::qWait(10);
    return refused.state() == QAbstractSocket::UnconnectedState && refused.readAll().isEmpty();
}

bool TestMsgServerMqtt::startSubscriber()
{
    // Line-buffered: its output goes to a pipe here.
    subscriber.start(QStringLiteral("stdbuf"), QStringList{"-oL", "mosquitto_sub"} + clientArgs
                         + QStringList{"-h", "127.0.0.1", "-p", QString::number(brokerPort), "-q", "1", "-t", "#", "-v", "-d"});
    return waitForOutput(subscriber, seen, "Subscribed");
}

namespace {

// A port section from "key = value" lines, completed as the file's would be.
bool portFrom(const QString &lines, PortConfig *port, QString *reason)
{
    port->object = QStringLiteral("M");
    port->port = 1;
    port->output = true;
    for (const QString &line : lines.split('\n', Qt::SkipEmptyParts)) {
        if (!port->set(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed(), reason))
            return false;
    }
    return port->complete(QStringLiteral("qalix/OUT/M/1"), reason);
}

} // namespace

void TestMsgServerMqtt::payload_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<double>("value");

    QTest::newRow("number") << "" << QByteArray("21.5") << true << 21.5;
    QTest::newRow("negative, white space") << "" << QByteArray(" -1.5 \n") << true << -1.5;
    QTest::newRow("ON") << "" << QByteArray("ON") << true << 1.0;
    QTest::newRow("off in lower case") << "" << QByteArray("off") << true << 0.0;
    QTest::newRow("own word") << "on = auf" << QByteArray("auf") << true << 1.0;
    QTest::newRow("default word replaced") << "on = auf\noff = zu" << QByteArray("ON") << false << 0.0;
    QTest::newRow("unknown word") << "" << QByteArray("warm") << false << 0.0;
    QTest::newRow("number with text") << "" << QByteArray("12abc") << false << 0.0;
    QTest::newRow("nan") << "" << QByteArray("nan") << false << 0.0;
    QTest::newRow("overflow") << "" << QByteArray("1e999") << false << 0.0;
    QTest::newRow("empty") << "" << QByteArray() << false << 0.0;
    QTest::newRow("JSON without a path") << "" << QByteArray(R"({"state":"ON"})") << false << 0.0;
    QTest::newRow("nested number") << "value = a.b.c" << QByteArray(R"({"a":{"b":{"c":3}}})") << true << 3.0;
    QTest::newRow("JSON word") << "value = state" << QByteArray(R"({"state":"ON","x":1})") << true << 1.0;
    QTest::newRow("JSON boolean, inverted") << "value = contact\non = false\noff = true"
                                            << QByteArray(R"({"contact":false})") << true << 1.0;
    QTest::newRow("JSON numeric text") << "value = t" << QByteArray(R"({"t":"19.25"})") << true << 19.25;
    QTest::newRow("missing path") << "value = a.b" << QByteArray(R"({"a":{"c":1}})") << false << 0.0;
    QTest::newRow("path through a number") << "value = a.b" << QByteArray(R"({"a":1})") << false << 0.0;
    QTest::newRow("not JSON") << "value = a" << QByteArray("ON") << false << 0.0;
    QTest::newRow("oversized") << "" << QByteArray(PayloadMapping::maxPayloadBytes + 1, '1') << false << 0.0;
    // Tasmota's energy counters, Zigbee2MQTT's lists.
    QTest::newRow("array index") << "value = ENERGY.Power[1]" << QByteArray(R"({"ENERGY":{"Power":[12.5,7]}})") << true << 7.0;
    QTest::newRow("index past the end") << "value = Power[2]" << QByteArray(R"({"Power":[1,2]})") << false << 0.0;
    QTest::newRow("index into an object") << "value = a[0]" << QByteArray(R"({"a":{"0":1}})") << false << 0.0;
    QTest::newRow("array at the top") << "value = [0].v" << QByteArray(R"([{"v":4}])") << true << 4.0;
    QTest::newRow("map word") << "value = mode\nmap = heat:1, cool:2, auto:3, off:0"
                              << QByteArray(R"({"mode":"Cool"})") << true << 2.0;
    QTest::newRow("map, word not in it") << "map = heat:1" << QByteArray("fan") << false << 0.0;
    QTest::newRow("unit") << "unit = °C" << QByteArray("21.5 °C") << true << 21.5;
    QTest::newRow("unit without space") << "unit = %" << QByteArray("48%") << true << 48.0;
    QTest::newRow("unit not asked for") << "" << QByteArray("48%") << false << 0.0;
    QTest::newRow("another unit") << "unit = %" << QByteArray("48 W") << false << 0.0;
    QTest::newRow("decimal comma") << "decimal_comma = yes\nunit = °C" << QByteArray("-21,5°C") << true << -21.5;
    QTest::newRow("decimal comma refuses a point") << "decimal_comma = yes" << QByteArray("1.234") << false << 0.0;
    QTest::newRow("comma not asked for") << "" << QByteArray("21,5") << false << 0.0;
    QTest::newRow("scale") << "value = brightness\nscale = 0..254 -> 0..100"
                           << QByteArray(R"({"brightness":127})") << true << 50.0;
    QTest::newRow("scale reads 1 as a number") << "scale = 0..254 -> 0..100" << QByteArray("1") << true << 100.0 / 254;
    QTest::newRow("scale leaves words") << "scale = 0..254 -> 0..100" << QByteArray("ON") << true << 1.0;
    QTest::newRow("own word before the number") << "on = 0\noff = 1" << QByteArray("0") << true << 1.0;
}

void TestMsgServerMqtt::payload()
{
    QFETCH(QString, section);
    QFETCH(QByteArray, payload);
    QFETCH(bool, converts);
    QFETCH(double, value);

    PortConfig port;
    QString reason;
    QVERIFY2(portFrom(section, &port, &reason), qPrintable(reason));
    double got = -99.0;
    QCOMPARE(port.mapping.toValue(payload, port.states.first().path, &got, &reason), converts);
    QCOMPARE(reason.isEmpty(), converts);
    if (converts)
        QCOMPARE(got, value);
}

void TestMsgServerMqtt::command_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("valueText");
    QTest::addColumn<QByteArray>("payload"); // empty: refused

    QTest::newRow("any other value is on") << "on = ON" << 0.5 << "0.5" << QByteArray("ON");
    QTest::newRow("value as sent") << "" << 21.25 << "21.25" << QByteArray("21.25");
    QTest::newRow("injection") << R"(command_template = {"v":"%v"})" << 0.0 << R"(1","x":"2)" << QByteArray();
    QTest::newRow("not a number") << "" << 0.0 << "ein" << QByteArray();
    QTest::newRow("word of the map") << R"(map = heat:1, heizen:1, off:0
command_template = {"mode":"%v"})" << 1.0 << "1" << QByteArray(R"({"mode":"heat"})");
    QTest::newRow("no word of the map") << "map = heat:1" << 0.0 << "0" << QByteArray();
    QTest::newRow("scaled back") << "scale = 0..254 -> 0..100" << 50.0 << "50" << QByteArray("127");
}

void TestMsgServerMqtt::command()
{
    QFETCH(QString, section);
    QFETCH(double, value);
    QFETCH(QString, valueText);
    QFETCH(QByteArray, payload);

    PortConfig port;
    QString reason;
    QVERIFY2(portFrom(section, &port, &reason), qPrintable(reason));
    QByteArray got;
    QCOMPARE(port.mapping.commandPayload(value, valueText, &got, &reason), !payload.isEmpty());
    QCOMPARE(got, payload);
}

void TestMsgServerMqtt::check_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in the output; "LINE: reason" for a fault

    const QByteArray panel = "[panel]\nuser = demo\npassword = demo\n";
    QTest::newRow("good") << QByteArray(testConfig).replace("@PORT@", "1883") << 0
                          << "OUT.Kueche.1: state zigbee2mqtt/kueche value state, on ON, off OFF; "
                             "command zigbee2mqtt/kueche/set {\"state\":\"%v\"} (%v: on/off word); "
                             "availability zigbee2mqtt/bridge/state, zigbee2mqtt/kueche/availability\n";
    QTest::newRow("defaults") << panel + "[IN.Bad.2]\n" << 0
                              << "IN.Bad.2: state qalix/IN/Bad/2, on ON|true|open|1, off OFF|false|closed|0; "
                                 "input, takes no commands\n";
    QTest::newRow("login in the url, host with _")
        << "[broker]\nurl = mqtt://bridge:secret%40x@mqtt_1.local:1884\n" + panel << 0
        << "broker mqtt://bridge@mqtt_1.local:1884 as";
    QTest::newRow("login twice") << "[broker]\nurl = mqtt://a:b@h\nusername = a\n" + panel << 2
                                 << "2: a login in the url and username";
    QTest::newRow("input with a command") << panel + "[IN.A.1]\ncommand = a/set\n" << 0
                                          << "4: [IN.A.1]: command and command_template do nothing here";
    QTest::newRow("bad value path") << panel + "[IN.A.1]\nvalue = ENERGY.Power[x]\n" << 2
                                    << "5: value ENERGY.Power[x]: [x] is not an index";
    QTest::newRow("index past the bound") << panel + "[IN.A.1]\nvalue = a[100000]\n" << 2
                                          << "5: value a[100000]: [100000] is not an index from 0 to 99999";
    QTest::newRow("bad map") << panel + "[IN.A.1]\nmap = heat, cool:2\n" << 2 << "5: map needs word:number pairs";
    QTest::newRow("bad scale") << panel + "[IN.A.1]\nscale = 5..5 -> 0..100\n" << 2 << "5: scale must read as";
    QTest::newRow("cafile not a certificate") << "[broker]\nurl = mqtts://h\ncafile = @FILE@\n" + panel << 2
                                              << "3: cafile @FILE@ holds no certificate";
    QTest::newRow("unknown key") << panel + "[OUT.A.1]\nstate = a\nvalu = x\n" << 2 << "6: unknown key valu";
    QTest::newRow("not a port") << panel + "[Kueche]\n" << 2 << "4: [Kueche] is neither";
    QTest::newRow("leading zero") << panel + "[OUT.A.01]\n" << 2 << "4: [OUT.A.01] is neither";
    QTest::newRow("bad scheme") << "[broker]\nurl = http://h:1\n" + panel << 2 << "2: url must start with mqtt://";
    QTest::newRow("mqtts without CA") << "[broker]\nurl = mqtts://h\n" + panel << 2 << "2: an mqtts:// url needs cafile";
    QTest::newRow("no key = value") << panel + "[OUT.A.1]\nstate\n" << 2 << "5: neither a section nor key = value";
    QTest::newRow("section twice") << panel + "[OUT.A.1]\n[OUT.A.1]\n" << 2 << "5: section [OUT.A.1] given twice";
    QTest::newRow("word both ways") << panel + "[OUT.A.1]\non = zu\noff = ZU\n" << 2 << "4: [OUT.A.1]: zu means both";
    QTest::newRow("template without %v") << panel + "[OUT.A.1]\ncommand_template = ON\n" << 2 << "5: command_template has no %v";
    QTest::newRow("wildcard topic") << panel + "[OUT.A.1]\nstate = a/+/b\n" << 2 << "5: state must be one topic";
    QTest::newRow("no panel login") << QByteArray("[broker]\n") << 2 << "bridge.ini: needs a [panel] section";
}

void TestMsgServerMqtt::check()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    const QString path = dir->filePath("bridge.ini");
    QVERIFY(writeFile(path, file.replace("@FILE@", path.toUtf8())));
    expected.replace("@FILE@", path);
    QProcess process;
    process.start(program, {"--config", path, "--check"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), exitCode);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(!out.contains("secret") && !err.contains("secret"), qPrintable(out + err));
    if (exitCode == 0) {
        // Standard error holds nothing but a warning the row asks for.
        QVERIFY2(out.contains(expected) || err.contains(expected), qPrintable(out + err));
        QVERIFY2(err.isEmpty() || (err.contains(expected) && err.count('\n') == 1), qPrintable(err));
    } else {
        // One line naming the file and, where there is one, the line.
        const QString prefix = expected.startsWith(QLatin1String("bridge.ini")) ? dir->path() + '/' : path + ':';
        QVERIFY2(err.startsWith("msgserver-mqtt: " + prefix + expected) && err.count('\n') == 1, qPrintable(err));
        QVERIFY(out.isEmpty());
    }
}

// The own publishes an MQTT 3.1.1 broker hands back: each once, none kept
// long enough to swallow a device's report, and no more than the bound.
void TestMsgServerMqtt::echoFilterBounds()
{
    EchoFilter echoes;
    QVERIFY(echoes.published("t", "ON", 0));
    QVERIFY(!echoes.takeEcho("t", "OFF", 1) && !echoes.takeEcho("u", "ON", 1));
    QVERIFY(echoes.takeEcho("t", "ON", 1));
    QVERIFY(!echoes.takeEcho("t", "ON", 2));
    QVERIFY(echoes.published("t", "ON", 0));
    QVERIFY(!echoes.takeEcho("t", "ON", EchoFilter::windowMs + 1));
    for (int i = 0; i < EchoFilter::maxEntries; ++i)
        QVERIFY(echoes.published(QString::number(i % 7), QByteArray::number(i), 100));
    QVERIFY(!echoes.published("t", "x", 100));
    QVERIFY(!echoes.published("t", QByteArray(EchoFilter::maxBytes + 1, 'x'), 200 + EchoFilter::windowMs));
    QVERIFY(echoes.published("t", "x", 200 + EchoFilter::windowMs));
    QVERIFY(echoes.takeEcho("t", "x", 200 + EchoFilter::windowMs));
}

void TestMsgServerMqtt::valuesReachAStartedPanelAndGoNoFurther_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "sensors/aussen" << QByteArray("-3.5") << "IN.Aussen.1" << -3.5;
    QTest::newRow("on/off word") << "stat/flur/POWER" << QByteArray("ON") << "OUT.Flur.1" << 1.0;
    QTest::newRow("JSON field") << "zigbee2mqtt/kueche" << QByteArray(R"({"state":"ON"})") << "OUT.Kueche.1" << 1.0;
    QTest::newRow("nested JSON, same topic")
        << "zigbee2mqtt/kueche" << QByteArray(R"({"state":"OFF","climate":{"temperature":21.5}})") << "IN.Kueche.2" << 21.5;
    QTest::newRow("under the prefix") << "qalix/IN/Bad/2" << QByteArray("55") << "IN.Bad.2" << 55.0;
    QTest::newRow("15 digits") << "sensors/aussen" << QByteArray("1234567.89") << "IN.Aussen.1" << 1234567.89;
    QTest::newRow("second state topic") << "tele/flur/STATE" << QByteArray(R"({"POWER":"ON"})") << "OUT.Flur.1" << 1.0;
}

void TestMsgServerMqtt::valuesReachAStartedPanelAndGoNoFurther()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, address);
    QFETCH(double, value);

    QVERIFY(startBroker());
    QVERIFY(startBridge());
    QVERIFY(startSubscriber());
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    QVERIFY(publish(topic, payload));
    QTRY_COMPARE(p->values.value(address, -99.0), value);
    // Never published back. Past a marker and the bridge's one-second
    // housekeeping, anything it sent on this value has arrived.
    QVERIFY(publish("test/marker", "end"));
    QVERIFY(waitForOutput(subscriber, seen, "test/marker end"));
    QTest::qWait(1200);
    seen += subscriber.readAllStandardOutput();
    QVERIFY2(!seen.contains("/set ") && !seen.contains("cmnd/"), seen.constData());
}

void TestMsgServerMqtt::latePanelIsCurrentBesideAnEarlyOne()
{
    QVERIFY(startBroker());
    // Retained before the bridge runs: its values at start.
    QVERIFY(publish("sensors/aussen", "8.5", true));
    QVERIFY(publish("zigbee2mqtt/kueche", R"({"state":"ON","climate":{"temperature":20}})", true));
    QVERIFY(startBridge());
    QVERIFY(startSubscriber());
    auto early = panel();
    QTRY_VERIFY(early->client.isStarted());
    QVERIFY(publish("stat/flur/POWER", "ON"));
    QTRY_COMPARE(early->values.value("OUT.Flur.1", -99.0), 1.0);

    auto late = panel();
    const QMap<QString, double> expected{{"IN.Aussen.1", 8.5}, {"OUT.Kueche.1", 1.0}, {"IN.Kueche.2", 20.0},
                                         {"OUT.Flur.1", 1.0}};
    QTRY_COMPARE(late->values, expected);
    QCOMPARE(early->values, expected);
    // Both at once: each one's command goes out.
    early->client.setPortValue("Flur", 1, true, 0.0);
    late->client.setPortValue("Kueche", 1, true, 0.0);
    QVERIFY(waitForOutput(subscriber, seen, "cmnd/flur/POWER OFF") && waitForOutput(subscriber, seen, "kueche/set"));
}

void TestMsgServerMqtt::commandGoesToItsTopic_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("port");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("published");

    QTest::newRow("template, on") << "Kueche" << 1 << 1.0 << QByteArray(R"(zigbee2mqtt/kueche/set {"state":"ON"})");
    QTest::newRow("template, off") << "Kueche" << 1 << 0.0 << QByteArray(R"(zigbee2mqtt/kueche/set {"state":"OFF"})");
    QTest::newRow("own command topic") << "Flur" << 1 << 1.0 << QByteArray("cmnd/flur/POWER ON");
    QTest::newRow("under the prefix") << "Zentral" << 1 << 0.5 << QByteArray("qalix/OUT/Zentral/1/set 0.5");
    QTest::newRow("input: refused, with one line") << "Aussen" << 1 << 1.0 << QByteArray();
}

void TestMsgServerMqtt::commandGoesToItsTopic()
{
    QFETCH(QString, object);
    QFETCH(int, port);
    QFETCH(double, value);
    QFETCH(QByteArray, published);

    QVERIFY(startBroker());
    QVERIFY(startBridge());
    QVERIFY(startSubscriber());
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    if (published.isEmpty()) {
        p->client.setPortValue(object, port, false, value);
        p->client.setPortValue(object, port, false, value);
        p->client.setPortValue("Flur", 1, true, 1.0); // handled after them
        QVERIFY(waitForOutput(subscriber, seen, "cmnd/flur/POWER ON"));
        QCOMPARE(bridgeErr().count("command for IN.Aussen.1: an input port takes no commands; not sent\n"), 1);
        QVERIFY2(!seen.contains("aussen"), seen.constData());
        return;
    }
    p->client.setPortValue(object, port, true, value);
    QVERIFY2(waitForOutput(subscriber, seen, published + '\n'), (seen + bridgeErr()).constData());
    // Nothing comes back to the panel by itself: only the device's state would.
    QTest::qWait(200);
    QVERIFY(p->values.isEmpty());
}

void TestMsgServerMqtt::brokerRestartDropsPanelsAndReportsAgain()
{
    QVERIFY(startBroker());
    QVERIFY(publish("sensors/aussen", "8.5", true));
    QVERIFY(startBridge());
    auto p = panel();
    QTRY_COMPARE(p->values.value("IN.Aussen.1"), 8.5);

    stop(broker);
    QTRY_VERIFY(!p->client.isConnected());
    // No panel while the broker is away.
    QVERIFY(panelsRefused());
    QTRY_VERIFY(bridgeErr().contains("connection lost"));

    p->values.clear();
    QVERIFY(startBroker(brokerPort)); // the retained value comes back from its store
    QVERIFY(waitForOutput(bridge, bridgeOut, "connected\nbroker", 15000));
    // The panel's own retry takes seconds; here it tries again at once.
    QTRY_VERIFY_WITH_TIMEOUT((p->client.state() == QAbstractSocket::UnconnectedState ? p->client.connectToServer() : void(),
                              p->client.isStarted()),
                             10000);
    QTRY_COMPARE(p->values.value("IN.Aussen.1", -99.0), 8.5);
}

void TestMsgServerMqtt::badPayloadsChangeNothingAndWarnOncePerTopic()
{
    QVERIFY(startBroker());
    QVERIFY(startBridge());
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    QVERIFY(publish("sensors/aussen", "8.5"));
    QVERIFY(publish("zigbee2mqtt/kueche", R"({"state":"ON","climate":{"temperature":20}})"));
    QTRY_COMPARE(p->values.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(publish("sensors/aussen", "warm"));
        QVERIFY(publish("zigbee2mqtt/kueche", R"({"state":"MAYBE"})"));
    }
    QVERIFY(publish("sensors/aussen", ""));
    QVERIFY(publish("stat/flur/POWER", "ON")); // handled after all of the above
    QTRY_VERIFY(p->values.contains("OUT.Flur.1"));
    QCOMPARE(p->values.value("IN.Aussen.1"), 8.5);
    QCOMPARE(p->values.value("OUT.Kueche.1"), 1.0);
    QCOMPARE(p->values.value("IN.Kueche.2"), 20.0);

    const QStringList lines = QString::fromUtf8(bridgeErr()).split('\n');
    QCOMPARE(lines.filter("sensors/aussen").size(), 1);
    QCOMPARE(lines.filter("zigbee2mqtt/kueche").size(), 1);
}

void TestMsgServerMqtt::wrongLoginIsRefused()
{
    QVERIFY(startBroker());
    QVERIFY(publish("sensors/aussen", "8.5", true));
    QVERIFY(startBridge());
    auto intruder = std::make_unique<Panel>(bridgePort, QStringLiteral("wrong"));
    QTRY_VERIFY(!intruder->client.isLoggedIn());
    QTRY_VERIFY(!intruder->client.isConnected());
    QVERIFY(intruder->values.isEmpty());
}

void TestMsgServerMqtt::overlongLineDropsThatPanelOnly()
{
    QVERIFY(startBroker());
    QVERIFY(startBridge());
    auto good = panel();
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, bridgePort);
    QVERIFY(bad.waitForConnected(2000));
    bad.write("N\nLdemo=demo\nCT60\nCd\nCB\nS\n");
    QTRY_VERIFY(good->client.isStarted());
    bad.write("P" + QByteArray(70 * 1024, 'x'));
    QTRY_VERIFY(bad.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(publish("sensors/aussen", "3"));
    QTRY_COMPARE(good->values.value("IN.Aussen.1", -99.0), 3.0);
    QVERIFY(good->client.isConnected());
}

// The panel itself on the demo project: the bridge on the panel's port with
// the demo's mapping, a value published on the broker reaching its item.
void TestMsgServerMqtt::panelShowsABrokerValue()
{
    const QString package = QStringLiteral(QALIX_BUILD_DIR "/projects/demo.qlxd");
    QVERIFY2(QFileInfo(package).isFile(), "build the demo_package target first");
    QByteArray demo = readFile(QStringLiteral(QALIX_SOURCE_DIR "/demo/mqtt.ini"));
    demo.replace("url = mqtt://127.0.0.1:1883", "url = mqtt://127.0.0.1:@PORT@");

    QVERIFY(startBroker());
    if (!startBridge(demo, QStringLiteral("127.0.0.1:64401"))) {
        if (bridgeErr().contains("cannot listen"))
            QSKIP("port 64401 is taken; run the suite in its private network");
        QFAIL("the bridge did not start");
    }
    const QString copy = dir->filePath("qalix-plus-control");
    QVERIFY(QFile::copy(QStringLiteral(QALIX_BUILD_DIR "/qalix-plus-control"), copy));
    QProcess panelProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    panelProcess.setProcessEnvironment(env);
    panelProcess.start(copy, {package});
    QVERIFY(panelProcess.waitForStarted());
    QByteArray out;
    QVERIFY(publish("tele/aussen/SENSOR", R"({"Time":"2026-12-06T20:00:00","DS18B20":{"Temperature":-2.5}})", true));
    QVERIFY2(waitForOutput(panelProcess, out, "Data \"Aussen\" false 1 -2.5\n", 20000), out.constData());
    QVERIFY(publish("zigbee2mqtt/kueche_licht", R"({"state":"ON","brightness":200})"));
    QVERIFY2(waitForOutput(panelProcess, out, "Data \"Kueche\" true 1 1\n", 10000), out.constData());
    stop(panelProcess);
}

// A device out of reach is not reported; every device out of reach is no
// installation at all, and the panels go as without a broker.
void TestMsgServerMqtt::unreachableDeviceIsNotReported()
{
    QVERIFY(startBroker());
    QVERIFY(publish("zigbee2mqtt/kueche", R"({"state":"ON","climate":{"temperature":20}})", true));
    QVERIFY(publish("zigbee2mqtt/kueche/availability", R"({"state":"offline"})", true));
    QVERIFY(publish("tele/flur/LWT", "Online", true));
    QVERIFY(publish("stat/flur/POWER", "ON", true));
    QVERIFY(startBridge(QByteArray(testConfig) + "availability = tele/aussen/LWT\n"));
    auto p = panel();
    QTRY_COMPARE(p->values.value("OUT.Flur.1", -99.0), 1.0);
    QVERIFY(!p->values.contains("OUT.Kueche.1") && !p->values.contains("IN.Kueche.2"));
    QTRY_VERIFY(bridgeErr().contains("zigbee2mqtt/kueche/availability: offline; OUT.Kueche.1, IN.Kueche.2 not reported"));

    QVERIFY(publish("zigbee2mqtt/kueche/availability", "online", true));
    QVERIFY(publish("zigbee2mqtt/kueche", R"({"state":"OFF","climate":{"temperature":21}})"));
    QTRY_COMPARE(p->values.value("IN.Kueche.2", -99.0), 21.0);

    QVERIFY(publish("zigbee2mqtt/bridge/state", R"({"state":"offline"})", true));
    QVERIFY(publish("tele/aussen/LWT", "Offline", true));
    QVERIFY(publish("sensors/aussen", "5")); // not reported: its device is out of reach
    QVERIFY(publish("stat/flur/POWER", "OFF"));
    QTRY_COMPARE(p->values.value("OUT.Flur.1", -99.0), 0.0);
    QVERIFY(p->client.isConnected() && !p->values.contains("IN.Aussen.1"));
    QVERIFY(publish("tele/flur/LWT", "Offline", true));
    QTRY_VERIFY(!p->client.isConnected());
    QVERIFY(panelsRefused());
    QVERIFY(publish("tele/flur/LWT", "Online", true));
    QVERIFY(waitForOutput(bridge, bridgeOut, "panels are taken again"));
    auto again = panel();
    QTRY_VERIFY(again->client.isStarted());
}

void TestMsgServerMqtt::stateSurvivesABridgeRestart_data()
{
    QTest::addColumn<bool>("mqtt311");
    QTest::addColumn<bool>("persistent");

    QTest::newRow("MQTT 5") << false << true;
    QTest::newRow("MQTT 3.1.1") << true << true;
    QTest::newRow("turned off") << false << false;
}

void TestMsgServerMqtt::stateSurvivesABridgeRestart()
{
    QFETCH(bool, mqtt311);
    QFETCH(bool, persistent);

    QVERIFY(startBroker());
    Mqtt311Broker older(brokerPort);
    QByteArray config = QByteArray(testConfig).replace("@PORT@", QByteArray::number(mqtt311 ? older.serverPort() : brokerPort))
        + "refresh = cmnd/aussen/STATE\n";
    if (!persistent)
        config.replace("prefix = qalix\n", "prefix = qalix\npersistent_session = no\n");
    QVERIFY(startSubscriber());
    QVERIFY(startBridge(config));
    // Asked for its state once connected.
    QVERIFY(waitForOutput(subscriber, seen, "cmnd/aussen/STATE (null)"));
    stop(bridge);
    QVERIFY(publish("sensors/aussen", "7.5")); // while the bridge is away, not retained
    bridgeOut.clear();
    QVERIFY(startBridge(config));
    auto p = panel();
    QVERIFY(publish("stat/flur/POWER", "ON")); // after the one kept for the bridge
    QTRY_VERIFY(p->values.contains("OUT.Flur.1"));
    QCOMPARE(p->values.value("IN.Aussen.1", -99.0), persistent ? 7.5 : -99.0);
}

void TestMsgServerMqtt::ownCommandIsNotReadBack_data()
{
    QTest::addColumn<bool>("mqtt311");

    QTest::newRow("MQTT 5") << false;
    QTest::newRow("MQTT 3.1.1") << true;
}

// A device that takes its commands and reports its state on one topic.
void TestMsgServerMqtt::ownCommandIsNotReadBack()
{
    QFETCH(bool, mqtt311);

    QVERIFY(startBroker());
    Mqtt311Broker older(brokerPort);
    QVERIFY(startSubscriber());
    QVERIFY(startBridge(QByteArray(testConfig).replace("@PORT@", QByteArray::number(mqtt311 ? older.serverPort() : brokerPort))
                        + "[OUT.Relais.1]\nstate = shelly/relais\ncommand = shelly/relais\non = on\noff = off\n"));
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    p->client.setPortValue("Relais", 1, true, 1.0);
    QVERIFY(waitForOutput(subscriber, seen, "shelly/relais on\n"));
    QVERIFY(publish("sensors/aussen", "1")); // reaches the bridge after its own command
    QTRY_COMPARE(p->values.value("IN.Aussen.1", -99.0), 1.0);
    QVERIFY(!p->values.contains("OUT.Relais.1"));
    QVERIFY(publish("shelly/relais", "on")); // the device's report: the same bytes
    QTRY_COMPARE(p->values.value("OUT.Relais.1", -99.0), 1.0);
}

void TestMsgServerMqtt::checkConnect_data()
{
    QTest::addColumn<QByteArray>("lines"); // for [broker], and sections after the test's own
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");

    const QByteArray bridge = "username = bridge\npassword = pw\n";
    QTest::newRow("TLS, login, ACL") << bridge << 0 << "IN.Aussen.1 = 8.5 (from sensors/aussen)";
    QTest::newRow("wrong password") << QByteArray("username = bridge\npassword = no\n") << 2 << "Not authorized";
    QTest::newRow("subscription the ACL refuses") << QByteArray("username = guest\npassword = pw\n") << 2
                                                  << "the broker refused the subscription to zigbee2mqtt/kueche";
    QTest::newRow("value it cannot read") << bridge + "[IN.Aussen.2]\nstate = sensors/aussen\nvalue = t\n" << 2
                                          << "sensors/aussen (for IN.Aussen.2): not JSON";
    QTest::newRow("certificate not trusted") << bridge + "cafile = @OTHER@\n" << 2 << "broker mqtts://127.0.0.1:";
}

void TestMsgServerMqtt::checkConnect()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    // A certificate for 127.0.0.1 that is its own CA, and one the broker does not use.
    for (const QString name : {"broker", "other"}) {
        QCOMPARE(quietly("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                               "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                                               "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir->filePath(name + ".key"),
                                               "-out", dir->filePath(name + ".pem")}), 0);
    }
    // Logins and ACLs as Mosquitto's dynamic security keeps them: "bridge" may
    // do anything, "guest" (same password) only subscribe below sensors/.
    const QString security = dir->filePath("security.json");
    QCOMPARE(quietly("mosquitto_ctrl", {"dynsec", "init", security, "bridge", "pw"}), 0);
    QJsonObject json = QJsonDocument::fromJson(readFile(security)).object();
    QJsonArray roles = json["roles"].toArray();
    QJsonObject admin = roles[0].toObject();
    QJsonArray acls = admin["acls"].toArray();
    acls.append(QJsonObject{{"acltype", "publishClientSend"}, {"topic", "#"}, {"allow", true}});
    admin["acls"] = acls;
    roles[0] = admin;
    roles.append(QJsonObject{{"rolename", "sensors"},
                             {"acls", QJsonArray{QJsonObject{{"acltype", "subscribePattern"}, {"topic", "sensors/#"}, {"allow", true}}}}});
    json["roles"] = roles;
    QJsonArray clients = json["clients"].toArray();
    QJsonObject guest = clients[0].toObject();
    guest["username"] = "guest";
    guest["roles"] = QJsonArray{QJsonObject{{"rolename", "sensors"}}};
    clients.append(guest);
    json["clients"] = clients;
    QVERIFY(writeFile(security, QJsonDocument(json).toJson()));
    QString plugin;
    for (const QString &folder : QDir("/usr/lib").entryList({"*-linux-gnu*"}, QDir::Dirs))
        plugin = QFileInfo::exists("/usr/lib/" + folder + "/mosquitto_dynamic_security.so") ? "/usr/lib/" + folder + "/mosquitto_dynamic_security.so" : plugin;
    QVERIFY(!plugin.isEmpty());
    QVERIFY(startBroker(0, QStringLiteral("certfile %1/broker.pem\nkeyfile %1/broker.key\nallow_anonymous false\n"
                                          "plugin %2\nplugin_opt_config_file %3\n").arg(dir->path(), plugin, security).toUtf8()));
    clientArgs = QStringList{"--cafile", dir->filePath("broker.pem"), "-u", "bridge", "-P", "pw"};
    QVERIFY(publish("sensors/aussen", "8.5", true));

    QByteArray config = QByteArray(testConfig).replace("mqtt://127.0.0.1:@PORT@", "mqtts://127.0.0.1:" + QByteArray::number(brokerPort));
    const int sections = lines.contains('[') ? lines.indexOf('[') : lines.size();
    QByteArray brokerLines = lines.left(sections);
    if (!brokerLines.contains("cafile"))
        brokerLines += "cafile = @BROKER@\n";
    brokerLines.replace("@BROKER@", dir->filePath("broker.pem").toUtf8()).replace("@OTHER@", dir->filePath("other.pem").toUtf8());
    config.replace("prefix = qalix\n", "prefix = qalix\n" + brokerLines);
    config += lines.mid(sections);
    const QString file = dir->filePath("bridge.ini");
    QVERIFY(writeFile(file, config));
    QProcess check;
    check.start(program, {"--config", file, "--check", "--connect"});
    QVERIFY(check.waitForFinished(30000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    const QString err = QString::fromUtf8(check.readAllStandardError());
    QVERIFY2(check.exitCode() == exitCode && (exitCode ? err : out).contains(expected), qPrintable(err + out.right(300)));
    QCOMPARE(err.isEmpty(), exitCode == 0);
}

QTEST_GUILESS_MAIN(TestMsgServerMqtt)
#include "tst_msgservermqtt.moc"
