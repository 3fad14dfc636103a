#ifndef QV_LIBUTILKIT_TIMER_H
#define QV_LIBUTILKIT_TIMER_H

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <sys/time.h>

namespace qv {

// Clock device over a source of ptime (Clock::now()). The time accumulated between starts
// lives in m_elapsed; m_start is not-a-date-time while stopped.
template <class Clock>
struct ptime_device
{
    typedef boost::posix_time::ptime time_type;
    typedef boost::posix_time::time_duration duration_type;

    ptime_device() : m_start(boost::posix_time::not_a_date_time), m_elapsed(0, 0, 0, 0) {}

    static time_type now() { return Clock::now(); }

    bool running() const { return !m_start.is_not_a_date_time(); }

    void start()
    {
        if (!running())
            m_start = now();
    }

    // Moves the time since the last start (or update) into m_elapsed.
    void update()
    {
        if (!running())
            return;
        const time_type t = now();
        m_elapsed += t - m_start;
        m_start = t;
    }

    void reset()
    {
        m_start = time_type(boost::posix_time::not_a_date_time);
        m_elapsed = duration_type(0, 0, 0, 0);
    }

    time_type m_start;
    duration_type m_elapsed;
};

// Local time of the microsecond clock.
struct local_microsec_clock
{
    static boost::posix_time::ptime now()
    {
        return boost::date_time::microsec_clock<boost::posix_time::ptime>::local_time();
    }
};

// The system's time of day (UTC, microseconds).
struct gettimeofday_clock
{
    static boost::posix_time::ptime now()
    {
        timeval tv;
        ::gettimeofday(&tv, nullptr);
        return boost::posix_time::from_time_t(tv.tv_sec) + boost::posix_time::microseconds(tv.tv_usec);
    }
};

// Clock device of qv::timer.
struct date_time_device : ptime_device<local_microsec_clock>
{
};

// Clock device of wall-clock time from the system's time of day.
struct gtod_device : ptime_device<gettimeofday_clock>
{
};

// Elapsed-time measure. elapsed() is the duration given at construction plus the time the
// device has run; a timer built with manual_start runs only after restart().
template <class Device>
class basic_timer
{
public:
    typedef typename Device::duration_type duration_type;

    enum start_options
    {
        auto_start = 1,
        manual_start = 2
    };

    explicit basic_timer(const duration_type& initial_duration = duration_type(0, 0, 0, 0),
                         start_options start_op = auto_start)
        : m_elapsed(initial_duration), m_running(false)
    {
        if (start_op == auto_start) {
            m_device.start();
            m_running = true;
        }
    }

    duration_type elapsed() const
    {
        if (!m_running)
            return m_elapsed;
        m_device.update();
        return m_elapsed + m_device.m_elapsed;
    }

    // elapsed() in seconds, millisecond resolution.
    double elapsed_seconds() const { return double(elapsed().total_milliseconds()) / 1000.0; }

    void restart()
    {
        m_elapsed = duration_type(0, 0, 0, 0);
        m_device.reset();
        m_running = false;
        m_device.start();
        m_running = true;
    }

    bool running() const { return m_running; }

private:
    mutable Device m_device;
    duration_type m_elapsed;
    bool m_running;
};

typedef basic_timer<date_time_device> timer;

} // namespace qv

#endif
