#include "tools/msgserver-mqtt/echofilter.h"
#include "tools/msgserver-mqtt/faultlog.h"
#include "tools/msgserver-mqtt/loginthrottle.h"
#include "tools/msgserver-mqtt/mqttbridge.h"
#include "tools/msgserver-mqtt/portconfig.h"

#include "core/net/qalixmsgclient.h"
#include "tests/support/mqttpeers.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

// The MQTT message server: its configuration, payload conversion and guards
// driven directly, and the program itself between a mosquitto of the test's
// own, panel clients and strangers.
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
    void faultsAreWrittenOnceThenCounted();
    void loginThrottle();

    void valuesReachAStartedPanelAndGoNoFurther_data();
    void valuesReachAStartedPanelAndGoNoFurther();
    void commandGoesToItsTopic_data();
    void commandGoesToItsTopic();
    void strangersCannotLockPanelsOutNorFillTheBridge();
    void loginGuessesAreSlowed();
    void hostileTopicsAreRefused_data();
    void hostileTopicsAreRefused();
    void junkUnderThePrefixLeavesConfiguredPortsRoom();
    void firstReportsArePacedByThePanel();
    void unreachableDeviceIsNotReported();
    void stateSurvivesABridgeRestart_data();
    void stateSurvivesABridgeRestart();
    void ownCommandIsNotReadBack_data();
    void ownCommandIsNotReadBack();
    void eventsSilentTopicsAndTheBridgesOwnState();
    void tlsFailuresSayWhy_data();
    void tlsFailuresSayWhy();
    void brokerRefusalsSayWhy();
    void twoBridgesWithOneClientIdAreNamed();
    void checkConnect_data();
    void checkConnect();
    void discoveredPortsCarryValues();
    void noPasswordInAnyLog();

private:
    struct Panel;
    struct Mqtt311Broker;
    std::unique_ptr<Panel> panel() { return std::make_unique<Panel>(bridge->port()); }
    bool startSubscriber();
    // A raw connection from `from`, on loopback, that the test drives.
    std::unique_ptr<QTcpSocket> stranger(const QString &from = QStringLiteral("127.0.0.2"));

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestBroker> broker;
    std::unique_ptr<TestBridge> bridge;
    QProcess subscriber;
    QByteArray seen; // "topic payload" lines from the subscriber
};

namespace {

const QString program = QStringLiteral(QALIX_BUILD_DIR "/msgserver-mqtt");

// Zigbee2MQTT-style (one JSON state for two ports), Tasmota-style (two state
// topics), plain, and ports under the prefix.
const QByteArray testConfig = R"([broker]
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

// A flood as a raw MQTT 3.1.1 client sends it: CONNECT, then one PUBLISH
// (QoS 0) per message made by `make` (topic, payload), then DISCONNECT.
bool publishMany(quint16 port, int count, const std::function<QPair<QByteArray, QByteArray>(int)> &make)
{
    const auto packet = [](char type, const QByteArray &body) {
        QByteArray bytes(1, type);
        for (int n = body.size(); bytes.size() == 1 || n > 0; n >>= 7)
            bytes += char((n & 0x7f) | (n > 0x7f ? 0x80 : 0));
        return bytes + body;
    };
    const auto text = [](const QByteArray &t) { return QByteArray(1, char(t.size() >> 8)) + char(t.size()) + t; };
    QByteArray bytes = packet(0x10, text("MQTT") + QByteArray("\x04\x02\x00\x3c", 4) + text("flood"));
    for (int i = 0; i < count; ++i)
        bytes += packet(0x30, text(make(i).first) + make(i).second);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(bytes + packet(char(0xe0), QByteArray()));
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                           20000); // the broker closes
}

qint64 residentKiB(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    const int at = status.indexOf("VmRSS:");
    return status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong();
}

int quietly(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(30000) ? process.exitCode() : -1;
}

// A port section from "key = value" lines, completed as the file's would be.
bool portFrom(const QString &lines, PortConfig *port, QString *reason)
{
    port->id = PortId(PortId::Out, QStringLiteral("M"), 1);
    for (const QString &line : lines.split('\n', Qt::SkipEmptyParts)) {
        if (!port->set(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed(), reason))
            return false;
    }
    return port->complete(QStringLiteral("qalix/OUT/M/1"), reason);
}

} // namespace

// A panel client as the panel makes it, recording what it is told.
struct TestMsgServerMqtt::Panel
{
    explicit Panel(quint16 port)
        : client(loopbackClient(port))
    {
        QObject::connect(&client, &QalixMsgClient::received,
                         [this](const QString &object, int port, bool out, double value) {
                             values.insert(QStringLiteral("%1.%2.%3").arg(out ? "OUT" : "IN", object).arg(port), value);
                         });
        QObject::connect(&client, &QalixMsgClient::receivedUnknown, [this](const QString &object, int port, bool out) {
            unknown.insert(QStringLiteral("%1.%2.%3").arg(out ? "OUT" : "IN", object).arg(port));
        });
        client.connectToServer();
    }
    QalixMsgClient client;
    QMap<QString, double> values;
    QSet<QString> unknown; // ports the bridge said it has no value for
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
    broker = std::make_unique<TestBroker>(dir->path());
    bridge = std::make_unique<TestBridge>(dir->path());
    seen = QByteArray();
}

void TestMsgServerMqtt::cleanup()
{
    stopProcess(subscriber);
    bridge.reset();
    broker.reset();
}

bool TestMsgServerMqtt::startSubscriber()
{
    // Line-buffered: its output goes to a pipe here.
    subscriber.start(QStringLiteral("stdbuf"),
                     {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", QString::number(broker->port()), "-q", "1", "-t",
                      "#", "-v", "-d"});
    return waitForOutput(subscriber, seen, "Subscribed");
}

std::unique_ptr<QTcpSocket> TestMsgServerMqtt::stranger(const QString &from)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from));
    socket->connectToHost(QHostAddress::LocalHost, bridge->port());
    socket->waitForConnected(2000);
    return socket;
}

void TestMsgServerMqtt::payload_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<double>("value");

    QTest::newRow("negative, white space") << "" << QByteArray(" -1.5 \n") << true << -1.5;
    QTest::newRow("off in lower case") << "" << QByteArray("off") << true << 0.0;
    QTest::newRow("own word") << "on = auf" << QByteArray("auf") << true << 1.0;
    QTest::newRow("default word replaced") << "on = auf\noff = zu" << QByteArray("ON") << false << 0.0;
    QTest::newRow("unknown word") << "" << QByteArray("warm") << false << 0.0;
    QTest::newRow("nan") << "" << QByteArray("nan") << false << 0.0;
    QTest::newRow("overflow") << "" << QByteArray("1e999") << false << 0.0;
    QTest::newRow("empty") << "" << QByteArray() << false << 0.0;
    QTest::newRow("nested number") << "value = a.b.c" << QByteArray(R"({"a":{"b":{"c":3}}})") << true << 3.0;
    QTest::newRow("JSON word") << "value = state" << QByteArray(R"({"state":"ON","x":1})") << true << 1.0;
    QTest::newRow("JSON boolean, inverted")
        << "value = contact\non = false\noff = true" << QByteArray(R"({"contact":false})") << true << 1.0;
    QTest::newRow("JSON numeric text") << "value = t" << QByteArray(R"({"t":"19.25"})") << true << 19.25;
    QTest::newRow("missing path") << "value = a.b" << QByteArray(R"({"a":{"c":1}})") << false << 0.0;
    QTest::newRow("not JSON") << "value = a" << QByteArray("ON") << false << 0.0;
    QTest::newRow("oversized") << "" << QByteArray(PayloadMapping::maxPayloadBytes + 1, '1') << false << 0.0;
    // Tasmota's energy counters, Zigbee2MQTT's lists.
    QTest::newRow("array index") << "value = ENERGY.Power[1]" << QByteArray(R"({"ENERGY":{"Power":[12.5,7]}})") << true
                                 << 7.0;
    QTest::newRow("index past the end") << "value = Power[2]" << QByteArray(R"({"Power":[1,2]})") << false << 0.0;
    QTest::newRow("index into an object") << "value = a[0]" << QByteArray(R"({"a":{"0":1}})") << false << 0.0;
    QTest::newRow("array at the top") << "value = [0].v" << QByteArray(R"([{"v":4}])") << true << 4.0;
    QTest::newRow("map word") << "value = mode\nmap = heat:1, cool:2, auto:3, off:0" << QByteArray(R"({"mode":"Cool"})")
                              << true << 2.0;
    QTest::newRow("unit") << "unit = °C" << QByteArray("21.5 °C") << true << 21.5;
    QTest::newRow("unit not asked for") << "" << QByteArray("48%") << false << 0.0;
    QTest::newRow("decimal comma") << "decimal_comma = yes\nunit = °C" << QByteArray("-21,5°C") << true << -21.5;
    QTest::newRow("decimal comma refuses a point") << "decimal_comma = yes" << QByteArray("1.234") << false << 0.0;
    QTest::newRow("comma not asked for") << "" << QByteArray("21,5") << false << 0.0;
    QTest::newRow("scale") << "value = brightness\nscale = 0..254 -> 0..100" << QByteArray(R"({"brightness":127})")
                           << true << 50.0;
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
command_template = {"mode":"%v"})" << 1.0
                                     << "1" << QByteArray(R"({"mode":"heat"})");
    QTest::newRow("no word of the map") << "map = heat:1" << 0.0 << "0" << QByteArray();
    QTest::newRow("scaled back") << "scale = 0..254 -> 0..100" << 50.0 << "50" << QByteArray("127");
    QTest::newRow("scaled back as an integer") << "scale = 0..254 -> 0..100" << 33.3 << "33.3" << QByteArray("85");
    QTest::newRow("scaled back, decimals")
        << "scale = 0..254 -> 0..100\nsend_decimals = 1" << 33.3 << "33.3" << QByteArray("84.6");
    QTest::newRow("decimals, no negative zero") << "send_decimals = 0" << -0.4 << "-0.4" << QByteArray("0");
    QTest::newRow("send, whatever the value") << "on = ON\nsend = OFF\ncommand_template = {\"state\":\"%v\"}" << 1.0
                                              << "1" << QByteArray(R"({"state":"OFF"})");
    QTest::newRow("send_on for any value but 0") << "on = ON\nsend_on = TOGGLE" << 0.5 << "0.5" << QByteArray("TOGGLE");
    QTest::newRow("send_off, the off word read is not sent")
        << "off = AUS\nsend_off = TOGGLE" << 0.0 << "0" << QByteArray("TOGGLE");
    QTest::newRow("nan is no on") << "on = ON" << qQNaN() << "nan" << QByteArray();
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
    QCOMPARE(port.command.payload(port.mapping, value, valueText, &got, &reason), !payload.isEmpty());
    QCOMPARE(got, payload);
    QCOMPARE(reason.isEmpty(), !payload.isEmpty()); // a refusal says why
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
                             "availability zigbee2mqtt/bridge/state, zigbee2mqtt/kueche/availability; "
                             "refresh zigbee2mqtt/kueche/get \"{\"state\":\"\"}\"\n";
    // Devices are asked for their state after a restart as their firmware has it.
    QTest::newRow("Tasmota sensor") << panel + "[IN.A.1]\nstate = tele/a/SENSOR\nvalue = ENERGY.Power[0]\n"
                                    << 0
                                    << "refresh cmnd/a/STATUS \"10\", answered on stat/a/STATUS10 value "
                                       "StatusSNS.ENERGY.Power[0]\n";
    QTest::newRow("Shelly Gen2") << panel + "[OUT.A.1]\nstate = shellyplus1-a8/status/switch:0\nvalue = output\n"
                                 << 0 << "refresh shellyplus1-a8/command \"status_update\"\n";
    QTest::newRow("refresh = turns it off")
        << panel + "[OUT.A.1]\nstate = zigbee2mqtt/a\nrefresh =\n"
        << 0 << "availability zigbee2mqtt/bridge/state, zigbee2mqtt/a/availability\n";
    QTest::newRow("keepalive too short") << "[broker]\nkeepalive = 4\n" + panel << 2
                                         << "2: keepalive must be seconds from 5 to 65535";
    QTest::newRow("expire_after 0") << panel + "[IN.A.1]\nexpire_after = 0\n"
                                    << 2 << "5: expire_after must be seconds from 1 to 31622400";
    QTest::newRow("defaults") << panel + "[IN.Bad.2]\n"
                              << 0
                              << "IN.Bad.2: state qalix/IN/Bad/2, on ON|true|open|1, off OFF|false|closed|0; "
                                 "input, takes no commands\n";
    QTest::newRow("login in the url, host with _") << "[broker]\nurl = mqtt://bridge:secret%40x@mqtt_1.local:1884\n"
            + panel << 0 << "broker mqtt://bridge@mqtt_1.local:1884 as";
    QTest::newRow("login twice") << "[broker]\nurl = mqtt://a:b@h\nusername = a\n" + panel << 2
                                 << "2: a login in the url and username";
    QTest::newRow("input with a command") << panel + "[IN.A.1]\ncommand = a/set\nsend = ON\n"
                                          << 0 << "4: [IN.A.1]: command, send do nothing here";
    QTest::newRow("what a command sends") << panel + "[OUT.A.1]\nstate = a\nsend = OFF\nretain = yes\nqos = 0\n"
                                          << 0 << "command a/set %v (%v: OFF whatever the value), QoS 0, retained\n";
    QTest::newRow("send with send_on") << panel + "[OUT.A.1]\nsend = OFF\nsend_on = ON\n"
                                       << 2 << "4: [OUT.A.1]: send is the word for every press";
    QTest::newRow("decimals for words") << panel + "[OUT.A.1]\non = ON\nsend_decimals = 1\n"
                                        << 0 << "4: [OUT.A.1]: send_decimals does nothing here";
    QTest::newRow("qos 3") << panel + "[OUT.A.1]\nqos = 3\n" << 2 << "5: qos must be 0, 1 or 2";
    QTest::newRow("momentary input") << panel + "[IN.A.1]\nstate = zigbee2mqtt/a/action\nreset_after = 2\n"
                                     << 0
                                     << "availability zigbee2mqtt/bridge/state, zigbee2mqtt/a/availability; "
                                        "back to 0 2 s after a message\n";
    QTest::newRow("silent_after") << "[broker]\nsilent_after = -1\n" + panel << 2
                                  << "2: silent_after must be seconds from 0 (never) to 604800";
    QTest::newRow("index past the bound") << panel + "[IN.A.1]\nvalue = a[100000]\n"
                                          << 2 << "5: value a[100000]: [100000] is not an index from 0 to 99999";
    QTest::newRow("bad map") << panel + "[IN.A.1]\nmap = heat, cool:2\n" << 2 << "5: map needs word:number pairs";
    QTest::newRow("bad scale") << panel + "[IN.A.1]\nscale = 5..5 -> 0..100\n" << 2 << "5: scale must read as";
    QTest::newRow("cafile not a certificate")
        << "[broker]\nurl = mqtts://h\ncafile = @FILE@\n" + panel << 2 << "3: cafile @FILE@ holds no certificate";
    QTest::newRow("unknown key") << panel + "[OUT.A.1]\nstate = a\nvalu = x\n" << 2 << "6: unknown key valu";
    QTest::newRow("not a port") << panel + "[Kueche]\n" << 2 << "4: [Kueche] is neither";
    QTest::newRow("leading zero") << panel + "[OUT.A.01]\n" << 2 << "4: [OUT.A.01] is neither";
    QTest::newRow("bad scheme") << "[broker]\nurl = http://h:1\n" + panel << 2 << "2: url must start with mqtt://";
    QTest::newRow("mqtts without CA") << "[broker]\nurl = mqtts://h\n" + panel << 2
                                      << "2: an mqtts:// url needs cafile";
    QTest::newRow("no key = value") << panel + "[OUT.A.1]\nstate\n" << 2 << "5: neither a section nor key = value";
    QTest::newRow("section twice") << panel + "[OUT.A.1]\n[OUT.A.1]\n" << 2 << "5: section [OUT.A.1] given twice";
    QTest::newRow("word both ways") << panel + "[OUT.A.1]\non = zu\noff = ZU\n" << 2 << "4: [OUT.A.1]: zu means both";
    QTest::newRow("template without %v") << panel + "[OUT.A.1]\ncommand_template = ON\n"
                                         << 2 << "5: command_template has no %v";
    QTest::newRow("wildcard topic") << panel + "[OUT.A.1]\nstate = a/+/b\n" << 2 << "5: state must be one topic";
    QTest::newRow("no panel login") << QByteArray("[broker]\n") << 2 << "bridge.ini: needs a [panel] section";
    QTest::newRow("the demo's mapping") << readFile(QALIX_SOURCE_DIR "/demo/mqtt.ini") << 0
                                        << "IN.Aussen.1: state tele/aussen/SENSOR value DS18B20.Temperature";
    QTest::newRow("listen") << panel + "listen = [::]:64401\n" << 0 << "panel login demo, on :::64401";
    QTest::newRow("long object name") << panel + "[OUT." + QByteArray(257, 'x')
            + ".1]\n" << 2 << "4: [OUT." + QString(76, 'x') + "]: object name of 257 bytes, more than 256";
    QTest::newRow("name the panel cannot send") << panel + "[OUT.厨房.1]\n"
                                                << 2 << "4: [OUT.厨房.1]: object name 厨房 is not Latin-1";
    QTest::newRow("password the panel cannot send")
        << QByteArray("[panel]\nuser = demo\npassword = 密码\n") << 2 << "3: password must be Latin-1";
    QTest::newRow("key without certificate")
        << "[broker]\nurl = mqtts://h\ncafile = /etc/hostname\nkeyfile = /etc/hostname\n" + panel << 2
        << "4: a client certificate needs both";
    QTest::newRow("long second state topic") << panel + "[IN.A.1]\nstate2 = " + QByteArray(1025, 't') + "\n"
                                             << 2 << "5: state2 topic of 1025 bytes, more than 1024";
    QTest::newRow("a FIFO") << QByteArray("|") << 2 << "bridge.ini: not a regular file";
    QTest::newRow("a device") << QByteArray("/dev/zero") << 2 << " not a regular file";
    QTest::newRow("long availability made from the state")
        << panel + "[IN.A.1]\nstate = zigbee2mqtt/" + QByteArray(1000, 'd') + "\n"
        << 2 << "4: [IN.A.1]: availability topic of 1025 bytes, more than 1024; give availability =";
}

void TestMsgServerMqtt::check()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    // "|" is a FIFO, "/dev/zero" that device: neither is waited for or read on.
    QString path = dir->filePath("bridge.ini");
    if (file == "|")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (file.startsWith("/dev/"))
        path = QString::fromLatin1(file);
    else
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

void TestMsgServerMqtt::faultsAreWrittenOnceThenCounted()
{
    QStringList lines;
    FaultLog log([&](const QString &line) { lines << line; });
    for (int i = 0; i < 5; ++i)
        log.report("topic a", QStringLiteral("a: fault %1").arg(i));
    log.report("topic b", "b: fault");
    log.flush();
    log.report("topic a", "a: again");
    log.flush();
    log.flush(); // a minute quiet: forgotten, so that the next one is written at once again
    QCOMPARE(log.kindCount(), 0);
    log.report("topic a", "a: later");
    QCOMPARE(lines,
             (QStringList{"a: fault 0", "b: fault", "a: fault 4 (4 more in the last minute)",
                          "a: again (1 more in the last minute)", "a: later"}));

    // A flood of kinds: a bounded number of first lines, the rest counted.
    lines.clear();
    for (int i = 0; i < 100000; ++i)
        log.report(QString::number(i), QStringLiteral("fault %1").arg(i));
    const int written = lines.size();
    QCOMPARE(written, FaultLog::maxLinesPerMinute - 1);
    log.flush();
    QCOMPARE(lines.last(), QString("%1 more faults of other kinds in the last minute").arg(100000 - written));
}

void TestMsgServerMqtt::loginThrottle()
{
    QCOMPARE(LoginThrottle::addressKey(QHostAddress("::ffff:192.168.1.20")), QString("192.168.1.20"));
    QCOMPARE(LoginThrottle::addressKey(QHostAddress("2001:db8:1:2:a:b:c:d")), QString("2001:db8:1:2::/64"));
    LoginThrottle throttle;
    qint64 now = 1000000;
    // Each wrong login doubles the wait, up to a minute; a right one forgets.
    for (const qint64 wait : {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
        throttle.failed("10.1.1.1", now);
        QVERIFY(!throttle.mayTry("10.1.1.1", now + wait - 1) && throttle.mayTry("10.9.9.9", now));
        QVERIFY(throttle.mayTry("10.1.1.1", now += wait));
    }
    throttle.succeeded("10.1.1.1");
    throttle.failed("10.1.1.1", now);
    QVERIFY(throttle.mayTry("10.1.1.1", now + 1000));
    // Addresses are bounded: a spray of them pushes out the quietest.
    for (int i = 0; i < 2 * LoginThrottle::maxAddresses; ++i)
        throttle.failed(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), now + 1 + i);
    QCOMPARE(throttle.addressCount(), LoginThrottle::maxAddresses);
    QVERIFY(throttle.mayTry("10.1.1.1", now + 1));
}

void TestMsgServerMqtt::valuesReachAStartedPanelAndGoNoFurther_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("value");

    QTest::newRow("on/off word") << "stat/flur/POWER" << QByteArray("ON") << "OUT.Flur.1" << 1.0;
    QTest::newRow("nested JSON, same topic")
        << "zigbee2mqtt/kueche" << QByteArray(R"({"state":"OFF","climate":{"temperature":21.5}})") << "IN.Kueche.2"
        << 21.5;
    QTest::newRow("under the prefix") << "qalix/IN/Bad/2" << QByteArray("55") << "IN.Bad.2" << 55.0;
    QTest::newRow("15 digits") << "sensors/aussen" << QByteArray("1234567.89") << "IN.Aussen.1" << 1234567.89;
    QTest::newRow("second state topic") << "tele/flur/STATE" << QByteArray(R"({"POWER":"ON"})") << "OUT.Flur.1" << 1.0;
    QTest::newRow("answer to the refresh")
        << "stat/flur/RESULT" << QByteArray(R"({"POWER":"ON"})") << "OUT.Flur.1" << 1.0;
}

void TestMsgServerMqtt::valuesReachAStartedPanelAndGoNoFurther()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, address);
    QFETCH(double, value);

    QVERIFY(broker->start());
    QVERIFY(bridge->start(testConfig, broker->port()));
    QVERIFY(startSubscriber());
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    // Other commands' answers come on the refresh's answer topic too: no fault.
    QVERIFY(broker->publish("stat/flur/RESULT", R"({"Dimmer":5})"));
    QVERIFY(broker->publish(topic, payload));
    QTRY_COMPARE(p->values.value(address, -99.0), value);
    // Never published back. Past a marker and the bridge's one-second
    // housekeeping, anything it sent on this value has arrived.
    QVERIFY(broker->publish("test/marker", "end"));
    QVERIFY(waitForOutput(subscriber, seen, "test/marker end"));
    QTest::qWait(1200);
    seen += subscriber.readAllStandardOutput();
    QVERIFY2(!seen.contains("/set ") && !seen.contains("cmnd/flur/POWER"), seen.constData());
    QVERIFY2(bridge->errors().isEmpty(), bridge->err.constData());
}

void TestMsgServerMqtt::commandGoesToItsTopic_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("port");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QByteArray>("section"); // after the test's configuration
    QTest::addColumn<QByteArray>("kept");    // QoS and retain flag of the retained message; empty: none kept

    QTest::newRow("template, on") << "Kueche" << 1 << 1.0 << QByteArray(R"(zigbee2mqtt/kueche/set {"state":"ON"})")
                                  << QByteArray() << QByteArray();
    QTest::newRow("template, off") << "Kueche" << 1 << 0.0 << QByteArray(R"(zigbee2mqtt/kueche/set {"state":"OFF"})")
                                   << QByteArray() << QByteArray();
    QTest::newRow("own command topic") << "Flur" << 1 << 1.0 << QByteArray("cmnd/flur/POWER ON") << QByteArray()
                                       << QByteArray();
    QTest::newRow("under the prefix") << "Zentral" << 1 << 0.5 << QByteArray("qalix/OUT/Zentral/1/set 0.5")
                                      << QByteArray() << QByteArray();
    // "Alles aus" to a group topic, whatever the panel's toggle sent.
    QTest::newRow("send") << "Alle" << 1 << 1.0 << QByteArray("cmnd/alle/POWER OFF")
                          << QByteArray(
                                 "[OUT.Alle.1]\nstate = stat/alle/POWER\ncommand = cmnd/alle/POWER\nsend = OFF\n")
                          << QByteArray();
    QTest::newRow("scaled as an integer, retained, QoS 0")
        << "Dimmer" << 1 << 33.3 << QByteArray(R"(zigbee2mqtt/dimmer/set {"brightness":85})")
        << QByteArray("[OUT.Dimmer.1]\nstate = zigbee2mqtt/dimmer\nvalue = brightness\nscale = 0..254 -> 0..100\n"
                      "command_template = {\"brightness\":%v}\nretain = yes\nqos = 0\n")
        << QByteArray("q0, r1");
    QTest::newRow("send_on, QoS 2") << "Relais" << 1 << 1.0 << QByteArray("cmnd/relais/POWER TOGGLE")
                                    << QByteArray(
                                           "[OUT.Relais.1]\nstate = stat/relais/POWER\ncommand = cmnd/relais/POWER\n"
                                           "on = ON\nsend_on = TOGGLE\nqos = 2\nretain = yes\n")
                                    << QByteArray("q2, r1");
    // Refused: 50 each, one line for all.
    QTest::newRow("input: refused, with one line")
        << "Aussen" << 1 << 1.0 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("topic no broker takes: refused, with one line")
        << "Zentral#%1" << 1 << 1.0 << QByteArray() << QByteArray() << QByteArray();
}

void TestMsgServerMqtt::commandGoesToItsTopic()
{
    QFETCH(QString, object);
    QFETCH(int, port);
    QFETCH(double, value);
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, kept);

    QVERIFY(broker->start());
    QVERIFY(bridge->start(testConfig + section, broker->port()));
    QVERIFY(startSubscriber());
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    if (published.isEmpty()) {
        const bool input = !object.contains('#');
        for (int i = 0; i < 50; ++i)
            p->client.setPortValue(QString(object).replace("%1", QString::number(i)), port, !input, value);
        p->client.setPortValue("Flur", 1, true, 1.0); // handled after them
        QVERIFY(waitForOutput(subscriber, seen, "cmnd/flur/POWER ON"));
        const QByteArray errors = bridge->errors("not sent");
        QCOMPARE(errors.count("not sent"), 1);
        QVERIFY2(errors.contains(input ? "command for IN.Aussen.1: an input port takes no commands; not sent\n"
                                       : "command for OUT.Zentral#0.1 to qalix/OUT/Zentral#0/1/set not sent: "),
                 errors.constData());
        QVERIFY2(!seen.contains("aussen") && !seen.contains("Zentral#"), seen.constData());
        return;
    }
    p->client.setPortValue(object, port, true, value);
    QVERIFY2(waitForOutput(subscriber, seen, published + '\n'), (seen + bridge->errors()).constData());
    // Nothing comes back to the panel by itself: only the device's state would.
    QTest::qWait(200);
    QVERIFY(p->values.isEmpty());
    if (kept.isEmpty())
        return;
    // Retained for a device that connects later, with the port's QoS.
    QProcess late;
    late.start("mosquitto_sub",
               {"-p", QString::number(broker->port()), "-q", "2", "-d", "-C", "1", "-W", "2", "-t",
                QString::fromUtf8(published.left(published.indexOf(' ')))});
    QVERIFY(late.waitForFinished(5000));
    QVERIFY(late.readAllStandardOutput().contains(", " + kept + ", m"));
}

// 64 strangers on eight addresses that connect and never log in, half of
// them flooding keep-alives without reading: a panel still gets in at once,
// they get next to nothing, and the bridge does not grow with them.
void TestMsgServerMqtt::strangersCannotLockPanelsOutNorFillTheBridge()
{
    QVERIFY(broker->start());
    QVERIFY(bridge->start(testConfig, broker->port()));
    const qint64 before = residentKiB(bridge->pid());
    std::vector<std::unique_ptr<QTcpSocket>> strangers;
    for (int i = 0; i < 64; ++i) {
        strangers.push_back(stranger(QStringLiteral("127.0.0.%1").arg(2 + i % 8)));
        if (i % 2)
            strangers.back()->write(QByteArray("N\n").repeated(512 * 1024));
    }
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    QVERIFY(broker->publish("sensors/aussen", "2"));
    QTRY_COMPARE(p->values.value("IN.Aussen.1"), 2.0);
    for (const auto &s : strangers) {
        QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 7000);
        QVERIFY(s->readAll().size() <= MqttBridge::maxBytesBeforeLogin); // keep-alives answered, no more
    }
    QVERIFY(residentKiB(bridge->pid()) - before < 8 * 1024);
    QVERIFY(p->client.isConnected());
}

// Guessing the panel password from one address: each wrong login makes the
// address wait longer, the right password is refused unchecked while it
// waits, and the burst costs one line.
void TestMsgServerMqtt::loginGuessesAreSlowed()
{
    QVERIFY(broker->start());
    QVERIFY(bridge->start(testConfig, broker->port()));
    const auto login = [this](const QByteArray &password) {
        auto s = stranger();
        s->write("Ldemo=" + password + "\n");
        s->waitForReadyRead(5000);
        return s->readAll();
    };
    for (int guess = 0; guess < 20; ++guess)
        QCOMPARE(login(QByteArray::number(1000 + guess)), QByteArray("LDENIED\n"));
    QCOMPARE(login("demo"), QByteArray("LDENIED\n"));
    auto p = panel(); // from another address
    QTRY_VERIFY(p->client.isStarted());
    QTRY_COMPARE_WITH_TIMEOUT(login("demo"), QByteArray("LOK\n"), 5000);
    QCOMPARE(bridge->errors().count("wrong login"), 1);
    QVERIFY(!bridge->errors().contains("login refused"));
}

void TestMsgServerMqtt::hostileTopicsAreRefused_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("line");

    // Each would have made a report line the panel drops the connection for,
    // a port whose commands come back for another object, a value, a forged
    // line on standard error, or a device out of reach.
    QTest::newRow("65,535-byte topic") << "qalix/IN/" + QString(65524, 'x') + "/1" << QByteArray("1")
                                       << QByteArray("topic of 65535 bytes, more than 1024");
    QTest::newRow("long object name") << "qalix/IN/" + QString(300, 'x') + "/1" << QByteArray("1")
                                      << QByteArray("object name of 300 bytes, more than 256");
    QTest::newRow("name outside Latin-1")
        << QString::fromUtf8("qalix/OUT/厨房/1") << QByteArray("1") << QByteArray("not Latin-1");
    QTest::newRow("payload that does not convert, with a line feed")
        << "stat/flur/POWER" << QByteArray("MAYBE\nmsgserver-mqtt: forged")
        << QByteArray(": \"MAYBE?msgserver-mqtt: forged\"");
    QTest::newRow("availability neither online nor offline")
        << "zigbee2mqtt/bridge/state" << QByteArray("maybe") << QByteArray("neither online nor offline");
}

void TestMsgServerMqtt::hostileTopicsAreRefused()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, line);

    QVERIFY(broker->start());
    QVERIFY(broker->publish(topic, payload, true));
    QVERIFY(bridge->start(testConfig, broker->port()));
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    for (int i = 0; i < 3; ++i)
        QVERIFY(broker->publish(topic, payload));
    QVERIFY(broker->publish("sensors/aussen", "3")); // handled after all of the above
    QTRY_COMPARE(p->values.value("IN.Aussen.1", -99.0), 3.0);
    QCOMPARE(p->values.size(), 1);
    QCOMPARE(bridge->errors().count(line), 1); // counted from the second one on
    QVERIFY(p->client.isConnected());
}

void TestMsgServerMqtt::junkUnderThePrefixLeavesConfiguredPortsRoom()
{
    QVERIFY(broker->start());
    QVERIFY(bridge->start(testConfig, broker->port()));
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    QVERIFY(publishMany(broker->port(), 100001, [](int i) {
        return qMakePair("qalix/IN/junk" + QByteArray::number(i) + "/1", QByteArray("1"));
    }));
    QVERIFY(broker->publish("sensors/aussen", "4"));
    QTRY_COMPARE_WITH_TIMEOUT(p->values.value("IN.Aussen.1", -99.0), 4.0, 30000);
    QCOMPARE(p->values.size(), MqttBridge::maxPrefixPorts + 1);
    QCOMPARE(bridge->errors().count("new ones are ignored"), 1);
}

// The bridge in this process, to see its side of a panel's socket: the
// first reports wait for a panel that reads slowly instead of piling up,
// and every report line leaves at once.
void TestMsgServerMqtt::firstReportsArePacedByThePanel()
{
    QVERIFY(broker->start());
    BridgeConfig config;
    QVERIFY(config.parse(QByteArray(testConfig).replace("@PORT@", QByteArray::number(broker->port())), "x"));
    MqttBridge server(config);
    QSignalSpy up(&server, &MqttBridge::brokerConnected);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    server.start();
    QVERIFY(up.wait(5000));
    const int count = 3000; // lines of about 260 bytes: 0.75 MiB
    QVERIFY(publishMany(broker->port(), count, [](int i) {
        return qMakePair("qalix/IN/" + QByteArray(240, 'p') + QByteArray::number(i) + "/1", QByteArray("1"));
    }));
    auto p = std::make_unique<Panel>(server.serverPort());
    QTRY_COMPARE(p->values.size(), count);

    // A panel on a slow link, which reads nothing for now.
    QTcpSocket slow;
    slow.setReadBufferSize(1024);
    slow.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(slow.waitForConnected(2000));
    slow.write("N\nLdemo=demo\n");
    QTcpSocket *served = nullptr;
    QTRY_VERIFY((served = server.findChildren<QTcpSocket *>().value(1)));
    served->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
    slow.write("CT60\nCd\nCB\nS\n");
    QTest::qWait(300);
    QCOMPARE(served->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    QVERIFY2(served->bytesToWrite() <= MqttBridge::dumpChunkBytes + 1024,
             qPrintable(QString::number(served->bytesToWrite())));
    slow.setReadBufferSize(0);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += slow.readAll()).count("\nP") >= count, 10000);
}

// A device out of reach is not reported; every device out of reach is no
// installation at all, and the panels go as without a broker.
void TestMsgServerMqtt::unreachableDeviceIsNotReported()
{
    QVERIFY(broker->start());
    QVERIFY(broker->publish("zigbee2mqtt/kueche", R"({"state":"ON","climate":{"temperature":20}})", true));
    QVERIFY(broker->publish("zigbee2mqtt/kueche/availability", R"({"state":"offline"})", true));
    QVERIFY(broker->publish("tele/flur/LWT", "Online", true));
    QVERIFY(broker->publish("stat/flur/POWER", "ON", true));
    QVERIFY(bridge->start(testConfig + "availability = tele/aussen/LWT\n", broker->port()));
    auto p = panel();
    QTRY_COMPARE(p->values.value("OUT.Flur.1", -99.0), 1.0);
    QVERIFY(!p->values.contains("OUT.Kueche.1") && !p->values.contains("IN.Kueche.2"));
    // Unknown, not merely left out: the panel draws them so.
    QVERIFY(p->unknown.contains("OUT.Kueche.1") && p->unknown.contains("IN.Kueche.2"));
    QVERIFY(bridge->errors("unknown to the panels")
                .contains("zigbee2mqtt/kueche/availability: offline; OUT.Kueche.1, IN.Kueche.2 unknown to the panels"));

    QVERIFY(broker->publish("zigbee2mqtt/kueche/availability", "online", true));
    QVERIFY(broker->publish("zigbee2mqtt/kueche", R"({"state":"OFF","climate":{"temperature":21}})"));
    QTRY_COMPARE(p->values.value("IN.Kueche.2", -99.0), 21.0);

    QVERIFY(broker->publish("zigbee2mqtt/bridge/state", R"({"state":"offline"})", true));
    QVERIFY(broker->publish("tele/aussen/LWT", "Offline", true));
    QVERIFY(broker->publish("sensors/aussen", "5")); // not reported: its device is out of reach
    QVERIFY(broker->publish("stat/flur/POWER", "OFF"));
    QTRY_COMPARE(p->values.value("OUT.Flur.1", -99.0), 0.0);
    QVERIFY(p->client.isConnected() && !p->values.contains("IN.Aussen.1"));
    QVERIFY(broker->publish("tele/flur/LWT", "Offline", true));
    QTRY_VERIFY(!p->client.isConnected());
    // The port is closed, as while the broker is away.
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, bridge->port());
    QVERIFY(!refused.waitForConnected(2000) && refused.error() == QAbstractSocket::ConnectionRefusedError);
    QVERIFY(broker->publish("tele/flur/LWT", "Online", true));
    QVERIFY(bridge->waitForOutput("panels are taken again"));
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

    QVERIFY(broker->start());
    Mqtt311Broker older(broker->port());
    QByteArray config =
        QByteArray(testConfig).replace("@PORT@", QByteArray::number(mqtt311 ? older.serverPort() : broker->port()))
        + "refresh = cmnd/aussen/STATE\n";
    if (!persistent)
        config.replace("prefix = qalix\n", "prefix = qalix\npersistent_session = no\n");
    QVERIFY(startSubscriber());
    QVERIFY(bridge->start(config, broker->port()));
    // Asked for its state once connected.
    QVERIFY(waitForOutput(subscriber, seen, "cmnd/aussen/STATE (null)"));
    bridge->stop();
    QVERIFY(broker->publish("sensors/aussen", "7.5")); // while the bridge is away, not retained
    bridge->out.clear();
    QVERIFY(bridge->start(config, broker->port()));
    auto p = panel();
    QVERIFY(broker->publish("stat/flur/POWER", "ON")); // after the one kept for the bridge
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

    QVERIFY(broker->start());
    Mqtt311Broker older(broker->port());
    QVERIFY(startSubscriber());
    QVERIFY(bridge->start(testConfig
                              + "[OUT.Relais.1]\nstate = shelly/relais\ncommand = shelly/relais\non = on\noff = off\n",
                          mqtt311 ? older.serverPort() : broker->port()));
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    p->client.setPortValue("Relais", 1, true, 1.0);
    QVERIFY(waitForOutput(subscriber, seen, "shelly/relais on\n"));
    QVERIFY(broker->publish("sensors/aussen", "1")); // reaches the bridge after its own command
    QTRY_COMPARE(p->values.value("IN.Aussen.1", -99.0), 1.0);
    QVERIFY(!p->values.contains("OUT.Relais.1"));
    QVERIFY(broker->publish("shelly/relais", "on")); // the device's report: the same bytes
    QTRY_COMPARE(p->values.value("OUT.Relais.1", -99.0), 1.0);
}

// A button's action, Tasmota's answer topic, a topic with a typo, and the
// bridge's own state as a site's monitoring reads it.
void TestMsgServerMqtt::eventsSilentTopicsAndTheBridgesOwnState()
{
    QVERIFY(broker->start());
    QVERIFY(startSubscriber());
    const QByteArray config = QByteArray(testConfig).replace("prefix = qalix\n", "prefix = qalix\nsilent_after = 3\n")
        + "[IN.Taster.1]\nstate = zigbee2mqtt/taster\nvalue = action\nmap = single:1, double:2\nreset_after = 1\n"
          "[OUT.Dimmer.1]\nstate = stat/dimmer/RESULT\nvalue = POWER\n[IN.Tippfehler.1]\nstate = sensors/tipfehler\n";
    QVERIFY(bridge->start(config, broker->port()));
    QVERIFY(waitForOutput(subscriber, seen, "qalix/bridge/state online\n"));
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    QVERIFY(broker->publish("zigbee2mqtt/taster", R"({"action":"double","battery":90})"));
    QTRY_COMPARE(p->values.value("IN.Taster.1", -99.0), 2.0);
    // Zigbee2MQTT's empty action after it, its other reports, the other answers on RESULT: no faults.
    for (const char *other : {R"({"action":"","battery":90})", R"({"battery":89})"})
        QVERIFY(broker->publish("zigbee2mqtt/taster", other));
    QVERIFY(broker->publish("stat/dimmer/RESULT", R"({"Dimmer":40})"));
    QVERIFY(broker->publish("stat/dimmer/RESULT", R"({"POWER":"ON"})"));
    QTRY_COMPARE(p->values.value("OUT.Dimmer.1", -99.0), 1.0);
    QCOMPARE(p->values.value("IN.Taster.1"), 2.0);
    QTRY_COMPARE(p->values.value("IN.Taster.1"), 0.0); // a second after its last message
    const QByteArray silent = bridge->errors("(silent_after)");
    QVERIFY2(silent.contains("sensors/tipfehler (IN.Tippfehler.1)") && !silent.contains("zigbee2mqtt/taster")
                 && !silent.contains("stat/dimmer/RESULT") && silent.count('\n') == 1,
             silent.constData());

    // Said on a clean stop, and by the broker for a bridge gone without a word.
    bridge->stop();
    QCOMPARE(bridge->process.exitCode(), 0);
    QVERIFY(waitForOutput(subscriber, seen, "qalix/bridge/state offline\n"));
    QVERIFY(bridge->start(config, broker->port()));
    QTRY_COMPARE((seen += subscriber.readAllStandardOutput()).count("qalix/bridge/state online\n"), 2);
    bridge->process.kill();
    QTRY_COMPARE((seen += subscriber.readAllStandardOutput()).count("qalix/bridge/state offline\n"), 2);
}

void TestMsgServerMqtt::tlsFailuresSayWhy_data()
{
    QTest::addColumn<QString>("serverCertificate");
    QTest::addColumn<QString>("cafile");
    QTest::addColumn<QString>("port");    // the broker's TLS one, its plain one, or one nobody listens on
    QTest::addColumn<QByteArray>("said"); // on standard error, or "connected" on standard output

    // The broker asks for a client certificate; the bridge has one.
    QTest::newRow("trusted") << "good"
                             << "ca.crt"
                             << "tls" << QByteArray("connected");
    QTest::newRow("CA not trusted") << "good"
                                    << "other.crt"
                                    << "tls" << QByteArray("not trusted by cafile");
    QTest::newRow("host name mismatch") << "wrong"
                                        << "ca.crt"
                                        << "tls" << QByteArray("not made out to 127.0.0.1");
    QTest::newRow("TLS to a plain port") << "good"
                                         << "ca.crt"
                                         << "plain" << QByteArray("a plain MQTT port takes mqtt://");
    // At once, not as "no answer within 10 s".
    QTest::newRow("nobody listens") << "good"
                                    << "ca.crt"
                                    << "none" << QByteArray(": connection refused, or no route");
}

void TestMsgServerMqtt::tlsFailuresSayWhy()
{
    QFETCH(QString, serverCertificate);
    QFETCH(QString, cafile);
    QFETCH(QString, port);
    QFETCH(QByteArray, said);

    // A CA, another one, certificates for 127.0.0.1 ("good"), for another
    // address ("wrong"), and for the bridge.
    const QString d = dir->path() + '/';
    const QString key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout %1%2.key ";
    for (const QString name : {"ca", "other"})
        QVERIFY(!QProcess::execute("openssl",
                                   QString("req -x509 " + key + "-out %1%2.crt -subj /CN=%2").arg(d, name).split(' ')));
    for (const QString name : {"good", "wrong", "client"}) {
        writeFile(d + name + ".ext",
                  name == "good" ? "subjectAltName=IP:127.0.0.1\n" : "subjectAltName=IP:192.0.2.1\n");
        QVERIFY(!QProcess::execute("openssl",
                                   QString("req " + key + "-out %1%2.csr -subj /CN=%2").arg(d, name).split(' ')));
        QVERIFY(!QProcess::execute("openssl",
                                   QString("x509 -req -in %1%2.csr -CA %1ca.crt -CAkey %1ca.key -CAcreateserial "
                                           "-days 2 -out %1%2.crt -extfile %1%2.ext")
                                       .arg(d, name)
                                       .split(' ')));
    }
    const quint16 plain = freeLoopbackPort();
    QVERIFY(broker->start(("listener @PORT@ 127.0.0.1\ncafile " + d + "ca.crt\ncertfile " + d + serverCertificate
                           + ".crt\nkeyfile " + d + serverCertificate + ".key\nrequire_certificate true\nlistener "
                           + QString::number(plain) + " 127.0.0.1\nallow_anonymous true\n")
                              .toUtf8()));
    const QString config = "[broker]\nurl = mqtts://127.0.0.1:@PORT@\ncafile = " + d + cafile + "\ncertfile = " + d
        + "client.crt\nkeyfile = " + d + "client.key\n[panel]\nuser = demo\n";
    QVERIFY(bridge->start(config.toUtf8(),
                          port == "tls"         ? broker->port()
                              : port == "plain" ? plain
                                                : freeLoopbackPort(),
                          false));
    if (said == "connected")
        QVERIFY2(bridge->waitForOutput("connected\n"), bridge->errors().constData());
    else
        QVERIFY2(bridge->errors(said).contains(said) && !bridge->out.contains("listening on"), bridge->out.constData());
}

// A broker with a password file and an ACL, both written here.
void TestMsgServerMqtt::brokerRefusalsSayWhy()
{
    const QString d = dir->path() + '/';
    QVERIFY(QProcess::execute("mosquitto_passwd", {"-c", "-b", d + "passwords", "bridge", "secret"}) == 0);
    QVERIFY(writeFile(d + "acl", "user bridge\ntopic read stat/#\ntopic write cmnd/allowed/#\n"));
    QVERIFY(broker->start(
        ("listener @PORT@ 127.0.0.1\nallow_anonymous false\npassword_file " + d + "passwords\nacl_file " + d + "acl\n")
            .toUtf8()));
    const QByteArray config = "[broker]\nurl = mqtt://127.0.0.1:@PORT@\nusername = bridge\npassword = secret\n"
                              "prefix =\n[panel]\nuser = demo\npassword = demo\n[OUT.Licht.1]\nstate = stat/licht\n"
                              "command = cmnd/denied/licht\n";
    QVERIFY(bridge->start(config, broker->port()));
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    p->client.setPortValue("Licht", 1, true, 1.0);
    QVERIFY2(
        bridge->errors("not taken").contains("command to cmnd/denied/licht not taken by the broker: Not authorized"),
        bridge->errors().constData());
}

void TestMsgServerMqtt::twoBridgesWithOneClientIdAreNamed()
{
    QVERIFY(broker->start());
    QVERIFY(bridge->start(testConfig, broker->port()));
    QTemporaryDir twinDir;
    TestBridge twin(twinDir.path());
    QVERIFY(twin.start(testConfig, broker->port()));
    const QByteArray named = "two clients with client_id tst-bridge";
    QTRY_VERIFY_WITH_TIMEOUT(bridge->errors().contains(named) || twin.errors().contains(named), 15000);
}

void TestMsgServerMqtt::checkConnect_data()
{
    QTest::addColumn<QByteArray>("lines"); // for [broker], and sections after the test's own
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");

    const QByteArray bridge = "username = bridge\npassword = pw\n";
    QTest::newRow("TLS, login, ACL") << bridge + "[IN.Taster.1]\nstate = zigbee2mqtt/taster/action\nreset_after = 2\n"
                                     << 0 << "IN.Aussen.1 = 8.5 (from sensors/aussen)";
    QTest::newRow("wrong password") << QByteArray("username = bridge\npassword = no\n") << 2 << "Not authorized";
    QTest::newRow("subscription the ACL refuses") << QByteArray("username = guest\npassword = pw\n") << 2
                                                  << "the broker refused the subscription to zigbee2mqtt/kueche";
    QTest::newRow("value it cannot read") << bridge + "[IN.Aussen.2]\nstate = sensors/aussen\nvalue = t\n"
                                          << 2 << "sensors/aussen (for IN.Aussen.2): not JSON";
}

void TestMsgServerMqtt::checkConnect()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    // A certificate for 127.0.0.1 that is its own CA.
    QCOMPARE(quietly("openssl",
                     {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                      "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                      dir->filePath("broker.key"), "-out", dir->filePath("broker.pem")}),
             0);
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
    roles.append(QJsonObject{
        {"rolename", "sensors"},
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
        plugin = QFileInfo::exists("/usr/lib/" + folder + "/mosquitto_dynamic_security.so")
            ? "/usr/lib/" + folder + "/mosquitto_dynamic_security.so"
            : plugin;
    QVERIFY(!plugin.isEmpty());
    QVERIFY(broker->start(
        QStringLiteral(
            "listener @PORT@ 127.0.0.1\ncertfile %1/broker.pem\nkeyfile %1/broker.key\nallow_anonymous false\n"
            "plugin %2\nplugin_opt_config_file %3\n")
            .arg(dir->path(), plugin, security)
            .toUtf8()));
    broker->clientArgs = QStringList{"--cafile", dir->filePath("broker.pem"), "-u", "bridge", "-P", "pw"};
    QVERIFY(broker->publish("sensors/aussen", "8.5", true));
    QVERIFY(broker->publish("stat/flur/RESULT", R"({"POWER":"ON"})", true)); // as if answered

    QByteArray config =
        QByteArray(testConfig)
            .replace("mqtt://127.0.0.1:@PORT@", "mqtts://127.0.0.1:" + QByteArray::number(broker->port()));
    const int sections = lines.contains('[') ? lines.indexOf('[') : lines.size();
    config.replace("prefix = qalix\n",
                   "prefix = qalix\ncafile = " + dir->filePath("broker.pem").toUtf8() + '\n' + lines.left(sections));
    config += lines.mid(sections);
    const QString file = dir->filePath("bridge.ini");
    QVERIFY(writeFile(file, config));
    QProcess check;
    check.start(program, {"--config", file, "--check", "--connect"});
    QVERIFY(check.waitForFinished(30000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    const QString err = QString::fromUtf8(check.readAllStandardError());
    QVERIFY2(check.exitCode() == exitCode && (exitCode ? err : out).contains(expected),
             qPrintable(err + out.right(300)));
    if (exitCode != 0)
        return;
    // Named: the topics that sent nothing, retained or asked for; a port with an answer has a value; the
    // button's topic is neither named nor counted as heard.
    QVERIFY2(out.contains("values: 3 of 5 state topics sent one"), qPrintable(out.right(400)));
    QVERIFY2(err.startsWith("msgserver-mqtt: --connect: nothing on zigbee2mqtt/kueche (OUT.Kueche.1, IN.Kueche.2), "
                            "neither retained nor answered to zigbee2mqtt/kueche/get")
                 && err.count("--connect: nothing on ") == err.count('\n') && !err.contains("stat/flur/POWER"),
             qPrintable(err));
}

namespace {

QStringList logged; // every message of this process while it is caught

} // namespace

// With every logging category on, debug included, no password shows in what
// the client, the simulator or the bridge writes; the logins do, masked.
void TestMsgServerMqtt::discoveredPortsCarryValues()
{
    QVERIFY(broker->start());
    for (const QFileInfo &file : QDir(QALIX_TEST_DATA "/discovery").entryInfoList({"*.txt"})) {
        const QList<QByteArray> lines = readFile(file.filePath()).split('\n');
        QVERIFY(broker->publish(QString::fromUtf8(lines.at(0)), lines.at(1), true));
    }
    QByteArray config = QByteArray(testConfig).replace("@PORT@", QByteArray::number(broker->port()));
    const QString file = dir->filePath("bridge.ini");
    QVERIFY(writeFile(file, config));
    QProcess discover;
    discover.start(program, {"--config", file, "--discover"});
    QVERIFY(discover.waitForFinished(30000));
    const QByteArray sections = discover.readAllStandardOutput();
    QVERIFY2(discover.exitCode() == 0
                 && sections.startsWith("; msgserver-mqtt --discover: 9 ports of 7 devices from "
                                        "12 discovery documents"),
             (sections + discover.readAllStandardError()).constData());

    // Appended as it stands: --check takes it, and the bridge carries its values both ways.
    config += sections;
    QVERIFY(writeFile(file, config));
    QProcess check;
    check.start(program, {"--config", file, "--check"});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0 && check.readAllStandardError().isEmpty(), check.readAllStandardOutput());
    QVERIFY(bridge->start(config, broker->port()));
    QVERIFY(startSubscriber());
    auto p = panel();
    QTRY_VERIFY(p->client.isStarted());
    QVERIFY(broker->publish("shellyplus1pm-a8032ab12345/status/switch:0", R"({"id":0,"output":true,"apower":12.5})"));
    QVERIFY(broker->publish("zigbee2mqtt/Taster Flur/action", "single"));
    QVERIFY(broker->publish("tele/aussen/SENSOR", R"({"DS18B20":{"Temperature":-3.5},"TempUnit":"C"})"));
    QTRY_COMPARE(p->values.value("OUT.Bad_Lüfter.2", -99.0), 1.0);
    QTRY_COMPARE(p->values.value("IN.Taster_Flur.1", -99.0), 2.0);
    QTRY_COMPARE(p->values.value("IN.Aussen_DS18B20_Temperature.1", -99.0), -3.5);
    QCOMPARE(p->values.value("IN.Bad_Lüfter.1"), 12.5);
    p->client.setPortValue(QStringLiteral("Bad_Lüfter"), 2, true, 0.0);
    QVERIFY2(waitForOutput(subscriber, seen, "shellyplus1pm-a8032ab12345/command/switch:0 off\n"), seen.constData());
    p->client.setPortValue(QStringLiteral("Küche_Licht"), 1, true, 1.0);
    QVERIFY2(waitForOutput(subscriber, seen, "zigbee2mqtt/Küche Licht/set {\"state\":\"ON\"}\n"), seen.constData());
}

void TestMsgServerMqtt::noPasswordInAnyLog()
{
    const QByteArray secrets[] = {"broker-Secret-1", "panel-Secret-2", "sim-Secret-3"};
    const QString d = dir->path() + '/';
    QVERIFY(QProcess::execute("mosquitto_passwd", {"-c", "-b", d + "passwords", "bridge", secrets[0]}) == 0);
    QVERIFY(broker->start(
        ("listener @PORT@ 127.0.0.1\nallow_anonymous false\npassword_file " + d + "passwords\n").toUtf8()));
    QProcessEnvironment everything = QProcessEnvironment::systemEnvironment();
    everything.insert("QT_LOGGING_RULES", "*=true");
    QProcess sim;
    sim.setProcessEnvironment(everything);
    sim.setProcessChannelMode(QProcess::MergedChannels);
    bridge->process.setProcessEnvironment(everything);
    logged.clear();
    struct Catching
    {
        QLoggingCategory::CategoryFilter filter = QLoggingCategory::installFilter([](QLoggingCategory *category) {
            for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
                category->setEnabled(type, true);
        });
        QtMessageHandler handler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        ~Catching() { qInstallMessageHandler(handler), QLoggingCategory::installFilter(filter); }
    } catching;

    QVERIFY(bridge->start("[broker]\nurl = mqtt://bridge:" + secrets[0]
                              + "@127.0.0.1:@PORT@\n[panel]\nuser = demo\npassword = " + secrets[1] + "\n",
                          broker->port(), true, {"--listen", "127.0.0.1:0", "--verbose"}));
    QalixMsgClient toBridge(loopbackClient(bridge->port(), "demo", secrets[1]));
    toBridge.connectToServer();
    QTRY_VERIFY(toBridge.isStarted());
    toBridge.setPortValue("Licht", 1, true, 1.0);
    sim.start(QALIX_BUILD_DIR "/msgserver-sim",
              {"--port", "0", "--ready-after", "0", "--verbose", "--password", secrets[2]});
    QByteArray simOut;
    QVERIFY(waitForOutput(sim, simOut, " ports\n"));
    const QByteArray listening = simOut.mid(simOut.indexOf("listening on")).split(' ').value(2);
    QalixMsgClient toSim(loopbackClient(quint16(listening.split(':').value(1).toUInt()), "demo", secrets[2]));
    toSim.connectToServer();
    QVERIFY(waitForOutput(sim, simOut, "< Ldemo=***\n"));
    QTRY_VERIFY(toSim.isStarted());
    bridge->errors("command");

    const QByteArray all = logged.join('\n').toUtf8() + bridge->out + bridge->err + simOut;
    for (const QByteArray &secret : secrets)
        QVERIFY2(!all.contains(secret), secret.constData());
    QVERIFY(logged.contains(QStringLiteral("QalixMsgClient 76 \"Ldemo=***\\n\"")));
    QVERIFY(bridge->err.contains("qalix.mqtt.broker: connecting to")); // its debug lines were on
}

QTEST_GUILESS_MAIN(TestMsgServerMqtt)
#include "tst_msgservermqtt.moc"
