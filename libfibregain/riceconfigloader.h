#ifndef QV_LIBFIBREGAIN_RICECONFIGLOADER_H
#define QV_LIBFIBREGAIN_RICECONFIGLOADER_H

#include <libfibregain/riceconfig.h>
#include <libfibregain/riceconfigmapper.h>
#include <libmapjson/jsonparser.h>

#include <QString>

namespace qv {

namespace json {

// Fills record from a JSON file through its root mapper (findMapper); with reuse, the
// tree's sequences are emptied first. Values set before an error stay set.
template <class R>
void parseObjectFile(const QString& fname, R& record, bool reuse)
{
    parseMapperFile(fname, findMapper(record), reuse);
}

} // namespace json

// Loads the estimator's settings from the resource folder named by VOVOVUVU_VIVO.
class RiceConfigLoader
{
public:
    // Reads "etc/config/rice.conf" so that each state inherits what the file does not set
    // for it: second shot and probe motion from first shot, continuous from second shot.
    // Errors of that file are raised (config keeps what was applied before), as is a
    // max_bkg_frames_fraction of 1 or more in any state (qv::ExRice). With a suffix, the
    // variant "etc/config/rice<suffix>.conf", when it exists, is then read over a copy of
    // the result, which replaces config only when the whole variant applied; a variant
    // that fails is logged as a warning and changes nothing.
    static void loadRiceConfig(RiceConfig& config, const QString& suffix);
};

} // namespace qv

#endif
