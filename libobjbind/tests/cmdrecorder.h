#ifndef QV_TEST_CMDRECORDER_H
#define QV_TEST_CMDRECORDER_H

#include <libobjbind/mappercmdinterface.h>

#include <QString>
#include <QStringList>

namespace qv {
namespace test {

// Writes every command it receives as one short word ("int:3", "name:a", "sep"), so a
// test can compare a whole command stream with one list.
class CmdRecorder : public MapperCmdInterface
{
public:
    QStringList cmds;

    void beginObj() override { cmds << "beginObj"; }
    void endObj() override { cmds << "endObj"; }
    void beginArray() override { cmds << "beginArray"; }
    void reserve(unsigned int n) override { cmds << QString("reserve:%1").arg(n); }
    void endArray() override { cmds << "endArray"; }
    void name(const QString& key) override { cmds << (key.isNull() ? QString("name:<null>") : "name:" + key); }
    void separate() override { cmds << "sep"; }
    void value(const QString& v) override { cmds << (v.isNull() ? QString("str:<null>") : "str:" + v); }
    void value(const bool& v) override { cmds << (v ? "bool:true" : "bool:false"); }
    void value(const int& v) override { cmds << QString("int:%1").arg(v); }
    void value(const unsigned int& v) override { cmds << QString("uint:%1").arg(v); }
    void value(const double& v) override { cmds << QString("double:%1").arg(v, 0, 'g', 17); }
    void value(const float& v) override { cmds << QString("float:%1").arg(double(v), 0, 'g', 9); }
};

} // namespace test
} // namespace qv

#endif
