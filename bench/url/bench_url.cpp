// Parsing speed of the URL library: a typical front-end URL, an origin computation, a
// relative resolution, and 1 KB and 1 MB paths (their ratio shows that parsing is linear).

#include <benchmark/benchmark.h>

#include <string>

#include "url/url.hpp"

namespace {

void parse_front_end_url(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = url::parse("https://terminal.quorvane.io/");
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(parse_front_end_url);

void parse_origin_url(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = url::parse("https://terminal.quorvane.io:8443");
        auto origin = parsed->origin();
        benchmark::DoNotOptimize(origin);
    }
}
BENCHMARK(parse_origin_url);

void resolve_relative(benchmark::State& state) {
    const auto base = url::parse("https://terminal.quorvane.io/app/index.html");
    for (auto _ : state) {
        auto parsed = url::parse("../assets/./main.js?v=3#top", &*base);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(resolve_relative);

void parse_long_path(benchmark::State& state) {
    std::string input = "https://terminal.quorvane.io/";
    const auto length = static_cast<std::size_t>(state.range(0));
    while (input.size() < length) input += "segment/%41b c/";
    for (auto _ : state) {
        auto parsed = url::parse(input);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(parse_long_path)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
