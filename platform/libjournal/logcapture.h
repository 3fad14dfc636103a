#ifndef QV_LOGCAPTURE_H
#define QV_LOGCAPTURE_H

#include <libjournal/logger.h>

#include <QString>
#include <vector>

namespace qv {

struct LogRecord
{
    QString logger;
    LogLevel level;
    LogOrigin origin;
    QString code;
    QString message;
    QString file;
    QString function;
    int line;
};

// Keeps, in memory, every record written while it lives (whatever the appenders).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Records carrying the code word (all records for an empty code).
    std::vector<LogRecord> withCode(const QString& code) const;
    bool contains(const QString& code) const { return !withCode(code).empty(); }
    void clear();

    // Called by the logger for every record.
    static void dispatch(const LogRecord& record);

private:
    std::vector<LogRecord> _records;
};

} // namespace qv

#endif
