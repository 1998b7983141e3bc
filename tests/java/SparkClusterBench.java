import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Throughput of the Spark example as the cluster grows: SparkCluster's inputs filtered on a
 * cluster of one worker and of two (2 cores each), on 127.0.0.1, several submissions each, with
 * where the time goes, from Spark's event log. A benchmark run (scripts/bench-spark), not a test:
 * prints a Markdown table on standard output.
 *
 * <pre>SparkClusterBench [RUNS]</pre>
 */
final class SparkClusterBench {
    private SparkClusterBench() {}

    public static void main(String[] args) throws Exception {
        int runs = args.length > 0 ? Integer.parseInt(args[0]) : 3;
        Path work = SparkCluster.WORK;
        SparkCluster.commands = SparkCluster.readmeCommands();
        SparkCluster.deleteTree(work);
        Files.createDirectories(work.getParent());
        SparkCluster.privateFolder(work);
        SparkCluster.in = SparkCluster.privateFolder(work.resolve("in"));
        SparkCluster.writeInputs();
        Runtime.getRuntime().addShutdownHook(SparkCluster.STOPPER);
        long files = SparkCluster.inputs.size();
        long bytes = SparkCluster.inputs.values().stream().mapToLong(b -> b.length).sum();
        double mib = bytes / 1048576.0;

        // The same filter calls on one thread of this VM, the files already in memory: the filter's part.
        double filterSeconds = Double.MAX_VALUE;
        for (int i = 0; i < 5; i++) {
            long start = System.nanoTime();
            for (byte[] input : SparkCluster.inputs.values()) Pelsamorvique.filterImage(input);
            filterSeconds = Math.min(filterSeconds, (System.nanoTime() - start) / 1e9);
        }

        List<String> rows = new ArrayList<>();
        for (int workers = 1; workers <= 2; workers++) {
            SparkCluster.root = SparkCluster.privateFolder(work.resolve("workers-" + workers));
            Path conf = SparkCluster.privateFolder(SparkCluster.root.resolve("conf"));
            Path events = SparkCluster.privateFolder(SparkCluster.root.resolve("events"));
            SparkCluster.privateFolder(SparkCluster.root.resolve("logs"));
            Files.writeString(conf.resolve("spark-defaults.conf"),
                    "spark.eventLog.enabled true\nspark.eventLog.dir file:" + events + "\n");
            SparkCluster.startMasterAndWorkers(workers);
            for (int run = 1; run <= runs; run++) {
                Path out = SparkCluster.root.resolve("out");
                SparkCluster.deleteTree(out);
                Map<String, String> submitEnv = new HashMap<>();
                submitEnv.put("IN", SparkCluster.in.toString());
                submitEnv.put("OUT", out.toString());
                submitEnv.put("CORES", String.valueOf(2 * workers));
                String name = "submit-" + run;
                long start = System.nanoTime();
                Process submit = SparkCluster.start(name, SparkCluster.commands.get("submit"), submitEnv, null, false);
                if (!submit.waitFor(15, TimeUnit.MINUTES) || submit.exitValue() != 0) {
                    throw new IllegalStateException(name + " failed\n" + SparkCluster.log(name));
                }
                double wall = (System.nanoTime() - start) / 1e9;
                Matcher app = Pattern.compile("Connected to Spark cluster with app ID (app-\\S+)").matcher(SparkCluster.log(name));
                if (!app.find()) throw new IllegalStateException("no app ID\n" + SparkCluster.log(name));
                Events e = new Events(Files.readAllLines(events.resolve(app.group(1))));
                double[] parts = new double[3];
                Matcher times = Pattern.compile("\\(read ([0-9.]+) s, filter ([0-9.]+) s, write ([0-9.]+) s\\)")
                        .matcher(Files.readString(SparkCluster.root.resolve("logs/" + name + ".out")));
                while (times.find()) {
                    for (int i = 0; i < 3; i++) parts[i] += Double.parseDouble(times.group(i + 1));
                }
                double job = (e.jobEnd - e.jobStart) / 1e3;
                rows.add(String.format(Locale.ROOT, "| %d | %d | %.1f | %.1f | %.1f | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.1f | %d |",
                        workers, run, wall, (e.jobStart - e.appStart) / 1e3, job, files / job, mib / job, mib / wall,
                        e.deserialize / 1e3, e.run / 1e3, e.cpu / 1e3, e.gc / 1e3, parts[0], parts[1], parts[2], e.tasks));
            }
            SparkCluster.stopAll();
        }
        System.out.printf(Locale.ROOT, "%d files, %.1f MiB; the filter alone, one thread of this VM, in memory: %.2f s, %.0f MiB/s%n%n",
                files, mib, filterSeconds, mib / filterSeconds);
        System.out.println("| workers | run | submit to exit (s) | to job start (s) | job (s) | files/s | MiB/s | MiB/s over submit to exit"
                + " | tasks: deserialize (s) | run (s) | of it CPU (s) | of it GC (s)"
                + " | read (s) | filter (s) | write (s) | tasks |");
        System.out.println("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|");
        rows.forEach(System.out::println);
        SparkCluster.deleteTree(SparkCluster.in);
        Runtime.getRuntime().removeShutdownHook(SparkCluster.STOPPER);
    }

    /** What one application's event log says, in ms. */
    static final class Events {
        long appStart;
        long jobStart;
        long jobEnd;
        long deserialize;
        long run;
        long cpu;
        long gc;
        int tasks;

        Events(List<String> lines) {
            for (String line : lines) {
                if (line.startsWith("{\"Event\":\"SparkListenerApplicationStart\"")) appStart = number(line, "Timestamp");
                if (line.startsWith("{\"Event\":\"SparkListenerJobStart\"")) jobStart = number(line, "Submission Time");
                if (line.startsWith("{\"Event\":\"SparkListenerJobEnd\"")) jobEnd = number(line, "Completion Time");
                if (line.startsWith("{\"Event\":\"SparkListenerTaskEnd\"")) {
                    tasks++;
                    deserialize += number(line, "Executor Deserialize Time");
                    run += number(line, "Executor Run Time");
                    cpu += number(line, "Executor CPU Time") / 1_000_000;
                    gc += number(line, "JVM GC Time");
                }
            }
        }

        static long number(String line, String field) {
            Matcher m = Pattern.compile("\"" + Pattern.quote(field) + "\":(\\d+)").matcher(line);
            if (!m.find()) throw new IllegalStateException("no " + field + " in " + line);
            return Long.parseLong(m.group(1));
        }
    }
}
