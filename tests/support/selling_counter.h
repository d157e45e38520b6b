#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A shop's counter while an import runs: a connection of its own to the
// database that sells one product after another, each sale an update of
// the product's stock committed at once, in the engine's default
// transaction, as a back office's till does. A sale that meets another
// station's work is tried again, as the till's operator would.
struct CounterOptions {
    std::string database;  // as the client library takes it
    int first_code = 1;  // the products it sells, at random
    int last_code = 1;
    std::chrono::milliseconds interval{200};  // between the end of a sale and the next
    // Between a sale's update and its commit, as a till that records more
    // of the sale in the same transaction holds its row.
    std::chrono::milliseconds hold{0};
    unsigned seed = 1;
};

// One sale: the stock it wrote is minus its number, which no catalogue has.
struct Sale {
    int code = 0;
    int stock = 0;
    std::chrono::steady_clock::time_point committed;
};

struct CounterSales {
    std::vector<Sale> sales;
    int tries_again = 0;  // tries that met a conflict and went again
    // From a sale's first try to its commit: how long the import held it.
    std::chrono::milliseconds longest_wait{0};
    std::vector<std::string> failures;  // what stopped a sale for good
};

class SellingCounter {
public:
    explicit SellingCounter(CounterOptions options);
    ~SellingCounter();
    SellingCounter(const SellingCounter&) = delete;
    SellingCounter& operator=(const SellingCounter&) = delete;

    // Waits until at least `count` sales are committed; false after a minute.
    bool wait_for_sales(std::size_t count);
    // Ends the sale under way, stops selling and says what was sold.
    CounterSales stop();

private:
    void sell_until_stopped(std::stop_token stop);

    CounterOptions options_;
    std::mutex mutex_;
    std::condition_variable_any sold_;
    CounterSales sales_;
    std::jthread seller_;
};
