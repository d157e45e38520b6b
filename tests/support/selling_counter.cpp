/*
 * Runs a till on a thread of its own: the constructor starts seller_, which opens a Till and sells
 * random product codes until a stop is requested, each sale one update committed after the hold
 * and tried again while it meets a conflict. Each committed sale, its retries and its wait go into
 * sales_ under mutex_, and sold_ wakes wait_for_sales. Any other failure ends selling and is
 * recorded the same way. stop() joins the thread before copying sales_, so its result is final.
 */
#include "support/selling_counter.h"

#include "db/firebird/client_library.h"
#include "db/firebird/database_error.h"
#include "db/firebird/ib_database.h"
#include "db/firebird/ib_query.h"
#include "db/firebird/ib_transaction.h"
#include "util/number_text.h"
#include "util/utf.h"

#include <random>

namespace {

// A till is not left waiting for good, though far longer than any sale
// should wait.
constexpr int till_lock_timeout_seconds = 60;

// One connection, transaction and query serve every sale; members are built in declaration order,
// so transaction and update find connection already constructed.
struct Till {
    explicit Till(const std::string& database)
        : connection(ClientLibrary::load()), transaction(connection), update(connection, transaction, u"qryVenda")
    {
        connection.set_params({u"user_name=SYSDBA", u"password=plumbdoor"});
        connection.set_database_name(utf8_to_utf16(database));
        connection.connect();
        transaction.set_lock_timeout(till_lock_timeout_seconds);
    }

    // One try; false when another station's work was in the way.
    bool sell(int code, int stock, std::chrono::milliseconds hold)
    {
        // Each try starts the transaction afresh; the rollback below leaves it ready for the next
        // start.
        transaction.start();
        try {
            // The stock is minus the sale's number: sale 3 writes -3.
            update.replace_text({u"update Mercadorias set QTD_EST = " + integer_to_text(stock) + u" where cod_red = " +
                                 integer_to_text(code)});
            update.execute();
            std::this_thread::sleep_for(hold);
            transaction.commit();
            return true;
        } catch (const DatabaseError& failure) {
            transaction.rollback();
            if (failure.is_conflict()) return false;
            throw;
        }
    }

    IBDatabase connection;
    IBTransaction transaction;  // the engine's default: a snapshot that waits
    IBQuery update;
};

}  // namespace

SellingCounter::SellingCounter(CounterOptions options)
    : options_(std::move(options)), seller_([this](std::stop_token stop) { sell_until_stopped(std::move(stop)); })
{
}

SellingCounter::~SellingCounter()
{
    stop();
}

bool SellingCounter::wait_for_sales(std::size_t count)
{
    std::unique_lock lock(mutex_);
    // A recorded failure also ends the wait, but only a reached count returns true.
    return sold_.wait_for(lock, std::chrono::minutes(1), [&] {
        return sales_.sales.size() >= count || !sales_.failures.empty();
    }) && sales_.sales.size() >= count;
}

CounterSales SellingCounter::stop()
{
    // A second call, such as the destructor's after an explicit stop, finds nothing to join and
    // just returns the copy.
    if (seller_.joinable()) {
        seller_.request_stop();
        seller_.join();
    }
    std::lock_guard lock(mutex_);
    return sales_;
}

void SellingCounter::sell_until_stopped(std::stop_token stop)
{
    try {
        Till till(options_.database);
        std::minstd_rand random(options_.seed);
        std::uniform_int_distribution<int> product(options_.first_code, options_.last_code);
        std::mutex pause_mutex;
        std::condition_variable_any pause;
        for (int number = 1; !stop.stop_requested(); ++number) {
            const int code = product(random);
            const auto first_try = std::chrono::steady_clock::now();
            int tries_again = 0;
            bool sold = false;
            while (!(sold = till.sell(code, -number, options_.hold)) && !stop.stop_requested()) ++tries_again;
            if (!sold) break;
            const auto committed = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(mutex_);
                sales_.sales.push_back({code, -number, committed});
                sales_.tries_again += tries_again;
                // Measured from the first try, so the time spent on conflicts and lock waits
                // counts.
                sales_.longest_wait = std::max(
                    sales_.longest_wait, std::chrono::duration_cast<std::chrono::milliseconds>(committed - first_try));
            }
            sold_.notify_all();
            std::unique_lock lock(pause_mutex);
            // The predicate is never true, so this returns only after interval or as soon as a
            // stop is requested.
            pause.wait_for(lock, stop, options_.interval, [] { return false; });
        }
    } catch (const std::exception& failure) {
        {
            std::lock_guard lock(mutex_);
            sales_.failures.push_back(failure.what());
        }
        // Wakes wait_for_sales so it returns false without waiting out its minute.
        sold_.notify_all();
    }
}
