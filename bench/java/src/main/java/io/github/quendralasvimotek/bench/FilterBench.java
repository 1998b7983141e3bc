package io.github.quendralasvimotek.bench;

import java.util.Random;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Level;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.Warmup;
import org.openjdk.jmh.infra.BenchmarkParams;

/**
 * The whole call from Java against the same JNI sequence with a copy in place of the filter
 * (without a trace line, and with the stdio one the entry had before), against the entry as it was
 * with that stdio line, against the shipped filter with its scratch buffer where the kernel's loads
 * meet 4 KiB aliasing, against the library of an earlier commit (filterImageBefore, which scripts/bench
 * builds), and against plain-Java loops. Scores are calls per second over all threads ({@code -t}); each thread calls on its own
 * array. Every call of the library and of the two OldTrace calls writes a trace line to the forked VM's
 * standard error, which bench/java/run points at /dev/null or a file.
 */
@BenchmarkMode(Mode.Throughput)
@OutputTimeUnit(TimeUnit.SECONDS)
@Warmup(iterations = 2, time = 300, timeUnit = TimeUnit.MILLISECONDS)
@Measurement(iterations = 5, time = 300, timeUnit = TimeUnit.MILLISECONDS)
@Fork(value = 2, jvmArgsAppend = {"-Xms2g", "-Xmx2g", "-XX:+AlwaysPreTouch"})
public class FilterBench {
    /** The size, and the check of the benchmark's call at that size before any timing. */
    @State(Scope.Benchmark)
    public static class Size {
        @Param({"16", "64", "256", "1024", "4096", "16384", "65536", "262144", "1048576", "4194304", "16777216"})
        public int bytes;

        @Setup(Level.Trial)
        public void check(BenchmarkParams params) {
            String name = params.getBenchmark();
            Filters.check(name.substring(name.lastIndexOf('.') + 1), bytes);
        }
    }

    /** Each thread's own input. */
    @State(Scope.Thread)
    public static class Input {
        byte[] samples;

        @Setup(Level.Trial)
        public void fill(Size size) {
            samples = new byte[size.bytes];
            new Random(Thread.currentThread().getId()).nextBytes(samples);
        }
    }

    @Benchmark
    public byte[] filterImage(Input in) {
        return Filters.filterImage(in.samples);
    }

    @Benchmark
    public byte[] copyOnly(Input in) {
        return CopyOnly.copyImage(in.samples);
    }

    @Benchmark
    public byte[] copyOnlyOldTrace(Input in) {
        return CopyOnly.copyImageOldTrace(in.samples);
    }

    @Benchmark
    public byte[] filterImageOldTrace(Input in) {
        return CopyOnly.filterImageOldTrace(in.samples);
    }

    @Benchmark
    public byte[] filterImageBefore(Input in) {
        return Filters.filterImageBefore(in.samples);
    }

    @Benchmark
    public byte[] filterImageScratchAt512(Input in) {
        return CopyOnly.filterImageScratchAt512(in.samples);
    }

    @Benchmark
    public byte[] javaSliding(Input in) {
        return Filters.sliding(in.samples);
    }

    @Benchmark
    public byte[] javaDefinition(Input in) {
        return Filters.definition(in.samples);
    }
}
