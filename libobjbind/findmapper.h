#ifndef QV_FINDMAPPER_H
#define QV_FINDMAPPER_H

#include <libobjbind/objectmapper.h>

#include <boost/shared_ptr.hpp>

namespace qv {

// The root mapper of a record; every record type that is read from a file provides a
// specialisation beside the record. The record must outlive the returned tree.
template <class R>
boost::shared_ptr<ObjectMapper> findMapper(R& record);

} // namespace qv

#endif
