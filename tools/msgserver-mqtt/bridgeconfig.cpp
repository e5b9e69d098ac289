#include "bridgeconfig.h"

#include "core/files/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSysInfo>
#include <QTextStream>

namespace {

// The key words the file may use, per kind of section.
const QStringList brokerKeys{
    QStringLiteral("url"),       QStringLiteral("client_id"),   QStringLiteral("username"),
    QStringLiteral("password"),  QStringLiteral("prefix"),      QStringLiteral("cafile"),
    QStringLiteral("certfile"),  QStringLiteral("keyfile"),     QStringLiteral("persistent_session"),
    QStringLiteral("keepalive"), QStringLiteral("silent_after")};
const QStringList panelKeys{QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("listen")};

// A comment starts a line with ";" or "#", or follows white space with ";".
QString stripComment(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return QString();
    for (int i = 1; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char(';') && line.at(i - 1).isSpace())
            return line.left(i).trimmed();
    }
    return trimmed;
}

// The panel sends its login and object names in Latin-1.
bool latin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool readableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

PortId BridgeConfig::parseAddress(const QString &text)
{
    const PortId port = PortId::fromAddress(text);
    return port.isValid() && text == port.toAddress() && carries(port) ? port : PortId();
}

bool BridgeConfig::carries(const PortId &port)
{
    // The panel's line cannot carry "=", "." or a line break, a topic level
    // no "/"; white space and control characters are mistakes.
    const QString &name = port.object();
    if (!port.isReportable() || name.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            return false;
    }
    return objectNameFault(name).isEmpty();
}

QString BridgeConfig::objectNameFault(const QString &name)
{
    const int bytes = name.toUtf8().size();
    if (bytes > maxObjectBytes)
        return QStringLiteral("object name of %1 bytes, more than %2").arg(bytes).arg(maxObjectBytes);
    // Reported in UTF-8, a name outside Latin-1 would reach its items, but
    // their commands would come back with "?" for those characters.
    if (!latin1(name))
        return QStringLiteral("object name %1 is not Latin-1, so the panel could not send its commands back").arg(name);
    return QString();
}

QString BridgeConfig::prefixTopicFault(const QString &topic) const
{
    const PortId port = PortId::fromTopic(prefix, topic);
    return port.isValid() ? objectNameFault(port.object()) : QString();
}

bool BridgeConfig::parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int number = text.mid(colon + 1).toInt(&ok);
    if (!ok || number < 0 || number > 65535 || !address->setAddress(host))
        return false;
    *port = quint16(number);
    return true;
}

QString BridgeConfig::prefixState(const PortId &port) const
{
    return port.toTopic(prefix);
}

QString BridgeConfig::stateTopic() const
{
    return prefix.isEmpty() ? QString() : prefix + QStringLiteral("/bridge/state");
}

bool BridgeConfig::prefixPort(const QString &topic, Port *result) const
{
    // <state>/set and deeper topics are commands or something else, never state.
    const PortId id = PortId::fromTopic(prefix, topic);
    if (!id.isValid() || topic != id.toTopic(prefix) || !carries(id))
        return false;
    Port port;
    port.id = id;
    port.states = {Port::State{topic, ValuePath()}};
    port.command.topic = topic + QStringLiteral("/set");
    *result = port;
    return true;
}

bool BridgeConfig::fail(int line, const QString &reason)
{
    m_errorText = line > 0 ? QStringLiteral("%1:%2: %3").arg(m_fileName).arg(line).arg(reason)
                           : QStringLiteral("%1: %2").arg(m_fileName, reason);
    return false;
}

bool BridgeConfig::takeUrlLogin(QString *rest, QString *reason)
{
    // mqtt://user:password@host: the last "@", so that a password may hold one.
    const int at = rest->lastIndexOf(QLatin1Char('@'));
    m_urlUser.clear();
    m_urlPassword.clear();
    if (at < 0)
        return true;
    const QString login = rest->left(at);
    const int colon = login.indexOf(QLatin1Char(':'));
    m_urlUser = QString::fromUtf8(QByteArray::fromPercentEncoding(login.left(colon).toUtf8()));
    if (colon >= 0)
        m_urlPassword = QString::fromUtf8(QByteArray::fromPercentEncoding(login.mid(colon + 1).toUtf8()));
    *rest = rest->mid(at + 1);
    if (m_urlUser.isEmpty()) {
        *reason = QStringLiteral("url has a login without a user name; or give username = and password =");
        return false;
    }
    return true;
}

bool BridgeConfig::setUrl(const QString &given, QString *reason)
{
    QString rest;
    QString scheme;
    if (given.startsWith(QLatin1String("mqtt://"))) {
        tls = false;
        brokerPort = 1883;
        scheme = QStringLiteral("mqtt://");
    } else if (given.startsWith(QLatin1String("mqtts://"))) {
        tls = true;
        brokerPort = 8883;
        scheme = QStringLiteral("mqtts://");
    } else {
        *reason = QStringLiteral("url must start with mqtt:// or mqtts://");
        return false;
    }
    rest = given.mid(scheme.size());
    if (!takeUrlLogin(&rest, reason))
        return false;
    // Shown in every line about the broker: never with the password.
    const QString value = scheme + (m_urlUser.isEmpty() ? QString() : m_urlUser + QLatin1Char('@')) + rest;
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    QString hostPart = rest;
    QString portPart;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0 || QHostAddress(rest.mid(1, close - 1)).protocol() != QAbstractSocket::IPv6Protocol) {
            *reason = QStringLiteral("bad IPv6 address in url: %1").arg(value);
            return false;
        }
        hostPart = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                *reason = QStringLiteral("bad url: %1").arg(value);
                return false;
            }
            portPart = after.mid(1);
        }
    } else if (rest.contains(QLatin1Char(':'))) {
        hostPart = rest.section(QLatin1Char(':'), 0, 0);
        portPart = rest.section(QLatin1Char(':'), 1);
    }
    static const QRegularExpression hostName(QStringLiteral("\\A[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_])?\\z"));
    if (hostPart.isEmpty() || (!hostName.match(hostPart).hasMatch() && !rest.startsWith(QLatin1Char('[')))) {
        *reason = QStringLiteral("bad host in url: %1").arg(value);
        return false;
    }
    if (!portPart.isNull()) {
        bool ok = false;
        const int n = portPart.toInt(&ok);
        if (!ok || n < 1 || n > 65535 || portPart.startsWith(QLatin1Char('+'))) {
            *reason = QStringLiteral("bad port in url: %1").arg(value);
            return false;
        }
        brokerPort = n;
    }
    host = hostPart;
    url = value;
    return true;
}

void BridgeConfig::setClientCertificate(const QString &key, const QString &value, int lineNo)
{
    if (key == QLatin1String("certfile")) {
        certfile = value;
        m_certfileLine = lineNo;
    } else if (key == QLatin1String("keyfile")) {
        keyfile = value;
        m_keyfileLine = lineNo;
    }
}

bool BridgeConfig::checkClientCertificate()
{
    if (m_certfileLine == 0 && m_keyfileLine == 0)
        return true;
    const int line = qMax(m_certfileLine, m_keyfileLine);
    if (!tls)
        return fail(line, QStringLiteral("certfile and keyfile are for mqtts:// urls only"));
    if (m_certfileLine == 0 || m_keyfileLine == 0)
        return fail(line, QStringLiteral("a client certificate needs both certfile and keyfile"));
    if (!readableFile(certfile))
        return fail(m_certfileLine, QStringLiteral("cannot read certfile %1").arg(certfile));
    if (!readableFile(keyfile))
        return fail(m_keyfileLine, QStringLiteral("cannot read keyfile %1").arg(keyfile));
    return true;
}

bool BridgeConfig::load(const QString &path)
{
    m_fileName = path;
    if (QFileInfo(path).isDir())
        return fail(0, QStringLiteral("is a folder"));
    // A configuration is a few kilobytes; a huge file is a mistake. Never
    // more than the bound is read, whatever the file claims (/dev/zero
    // claims nothing and never ends), and a FIFO is not waited for.
    QByteArray text;
    QString why;
    if (!RegularFile::read(path, maxFileBytes, &text, &why))
        return fail(0, why);
    return parse(text, path);
}

bool BridgeConfig::parse(const QByteArray &text, const QString &path)
{
    m_fileName = path;
    *this = BridgeConfig{};
    m_fileName = path;
    clientId = QStringLiteral("msgserver-mqtt-") + QSysInfo::machineHostName();

    enum Section { None, Broker, Panel, PortSection } section = None;
    QSet<QString> sectionsSeen;
    QSet<QString> keysSeen;
    bool panelSeen = false;
    bool cafileGiven = false;
    int urlLine = 0;
    int cafileLine = 0;
    Port *port = nullptr;

    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QByteArray raw = lines[n];
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString decoded = QString::fromUtf8(raw);
        if (decoded.toUtf8() != raw)
            return fail(lineNo, QStringLiteral("not UTF-8 text"));
        const QString line = stripComment(decoded);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(lineNo, QStringLiteral("section header without \"]\""));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (sectionsSeen.contains(name))
                return fail(lineNo, QStringLiteral("section [%1] given twice").arg(name));
            sectionsSeen.insert(name);
            keysSeen.clear();
            port = nullptr;
            if (name == QLatin1String("broker")) {
                section = Broker;
            } else if (name == QLatin1String("panel")) {
                section = Panel;
                panelSeen = true;
            } else {
                const PortId id = parseAddress(name);
                if (!id.isValid()) {
                    const PortId named = PortId::fromAddress(name);
                    const QString nameFault = named.isValid() ? objectNameFault(named.object()) : QString();
                    if (!nameFault.isEmpty())
                        return fail(lineNo, QStringLiteral("[%1]: %2").arg(name.left(80), nameFault));
                    return fail(lineNo,
                                QStringLiteral("[%1] is neither [broker], [panel] nor a port address "
                                               "such as [OUT.Kueche.1]")
                                    .arg(name));
                }
                Port p;
                p.id = id;
                p.line = lineNo;
                ports.append(p);
                port = &ports.last();
                section = PortSection;
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(lineNo, QStringLiteral("neither a section nor key = value: %1").arg(line));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == None)
            return fail(lineNo, QStringLiteral("key %1 before any section").arg(key));
        const QStringList &known = section == Broker ? brokerKeys : section == Panel ? panelKeys : Port::keys();
        if (!known.contains(key))
            return fail(lineNo,
                        QStringLiteral("unknown key %1 (known here: %2)").arg(key, known.join(QStringLiteral(", "))));
        if (keysSeen.contains(key))
            return fail(lineNo, QStringLiteral("key %1 given twice in this section").arg(key));
        keysSeen.insert(key);

        QString reason;
        if (section == Broker) {
            if (key == QLatin1String("url")) {
                if (!setUrl(value, &reason))
                    return fail(lineNo, reason);
                urlLine = lineNo;
            } else if (key == QLatin1String("client_id")) {
                if (value.isEmpty() || value.toUtf8().size() > 65535)
                    return fail(lineNo, QStringLiteral("client_id must not be empty"));
                clientId = value;
            } else if (key == QLatin1String("username")) {
                brokerUser = value;
            } else if (key == QLatin1String("password")) {
                brokerPassword = value;
            } else if (key == QLatin1String("prefix")) {
                if (!value.isEmpty() && (!Port::validTopic(value) || value.endsWith(QLatin1Char('/'))))
                    return fail(lineNo, QStringLiteral("prefix must be a topic without wildcards or a final \"/\""));
                if (value.toUtf8().size() > maxPrefixBytes)
                    return fail(lineNo, QStringLiteral("prefix longer than %1 bytes").arg(maxPrefixBytes));
                prefix = value;
            } else if (key == QLatin1String("cafile")) {
                cafile = value;
                cafileGiven = true;
                cafileLine = lineNo;
            } else if (key == QLatin1String("persistent_session")) {
                if (value != QLatin1String("yes") && value != QLatin1String("no"))
                    return fail(lineNo, QStringLiteral("persistent_session must be yes or no"));
                persistentSession = value == QLatin1String("yes");
            } else if (key == QLatin1String("silent_after")) {
                bool ok = false;
                silentAfterSeconds = value.toInt(&ok);
                if (!ok || silentAfterSeconds < 0 || silentAfterSeconds > maxSilentAfter)
                    return fail(
                        lineNo,
                        QStringLiteral("silent_after must be seconds from 0 (never) to %1").arg(maxSilentAfter));
            } else if (key == QLatin1String("keepalive")) {
                bool ok = false;
                keepAliveSeconds = value.toInt(&ok);
                if (!ok || keepAliveSeconds < minKeepAlive || keepAliveSeconds > maxKeepAlive)
                    return fail(
                        lineNo,
                        QStringLiteral("keepalive must be seconds from %1 to %2").arg(minKeepAlive).arg(maxKeepAlive));
            } else {
                setClientCertificate(key, value, lineNo);
            }
        } else if (section == Panel) {
            if (key == QLatin1String("listen")) {
                if (!parseListen(value, &listenAddress, &listenPort))
                    return fail(lineNo,
                                QStringLiteral("listen needs ADDR:PORT, such as 0.0.0.0:64401, not %1").arg(value));
                continue;
            }
            if (value.toUtf8().size() > maxLoginBytes || !latin1(value))
                return fail(lineNo,
                            QStringLiteral("%1 must be Latin-1 text of at most %2 bytes, as the panel sends it")
                                .arg(key)
                                .arg(maxLoginBytes));
            if (key == QLatin1String("user")) {
                if (value.isEmpty() || value.contains(QLatin1Char('=')))
                    return fail(lineNo, QStringLiteral("user must not be empty or contain \"=\""));
                panelUser = value;
            } else {
                panelPassword = value;
            }
        } else if (!port->set(key, value, &reason)) {
            return fail(lineNo, reason);
        }
    }

    if (tls && !cafileGiven)
        return fail(urlLine, QStringLiteral("an mqtts:// url needs cafile = PATH"));
    if (!checkClientCertificate())
        return false;
    if (cafileGiven && !checkCafile(cafileLine))
        return false;
    if (!m_urlUser.isEmpty() && (!brokerUser.isEmpty() || !brokerPassword.isEmpty()))
        return fail(urlLine, QStringLiteral("a login in the url and username or password keys: give it one way"));
    if (!m_urlUser.isEmpty()) {
        brokerUser = m_urlUser;
        brokerPassword = m_urlPassword;
    }
    if (!panelSeen || panelUser.isEmpty())
        return fail(0, QStringLiteral("needs a [panel] section with user = the panels' login"));
    return completePorts();
}

bool BridgeConfig::checkCafile(int line)
{
    if (!tls)
        return fail(line, QStringLiteral("cafile is for mqtts:// urls only"));
    QByteArray certificates;
    QString why;
    if (!RegularFile::read(cafile, maxFileBytes, &certificates, &why) && why != RegularFile::tooLargeText(maxFileBytes))
        return fail(line, QStringLiteral("cannot read cafile %1").arg(cafile));
    // The library would only say that TLS failed, at every attempt.
    if (!why.isEmpty() || QSslCertificate::fromData(certificates, QSsl::Pem).isEmpty())
        return fail(
            line,
            QStringLiteral("cafile %1 holds no certificate in PEM form (-----BEGIN CERTIFICATE-----)").arg(cafile));
    return true;
}

bool BridgeConfig::completePorts()
{
    for (Port &p : ports) {
        QString reason;
        if (!p.complete(prefix.isEmpty() ? QString() : prefixState(p.id), &reason))
            return fail(p.line, reason);
        const QString useless = p.uselessKeys();
        if (!useless.isEmpty())
            m_warningTexts << QStringLiteral("%1:%2: %3").arg(m_fileName).arg(p.line).arg(useless);
    }
    return true;
}

QString BridgeConfig::describe() const
{
    QString text;
    QTextStream out(&text);
    out << "broker " << url << " as " << clientId << (persistentSession ? ", persistent session" : ", clean session")
        << ", keepalive " << keepAliveSeconds << " s";
    if (!brokerUser.isEmpty())
        out << ", user " << brokerUser;
    if (tls)
        out << ", CA " << cafile;
    if (!certfile.isEmpty())
        out << ", client certificate " << certfile;
    if (silentAfterSeconds > 0)
        out << "; state topics silent for " << silentAfterSeconds << " s are named";
    if (!stateTopic().isEmpty())
        out << "; its own state on " << stateTopic();
    out << "\npanel login " << panelUser << ", on " << listenAddress.toString() << ":" << listenPort << "\n";
    for (const Port &p : ports)
        out << p.describe() << "\n";
    if (prefix.isEmpty())
        out << "other ports: none (no prefix)\n";
    else
        out << "other ports: state " << prefix << "/<OUT|IN>/<object>/<port>, command <state>/set\n";
    return text;
}
