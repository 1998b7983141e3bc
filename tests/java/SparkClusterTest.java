import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * The Spark example on a real standalone cluster on 127.0.0.1: one master and two workers of 2
 * cores, separate processes, each worker's executors with a private folder of the test's for
 * java.io.tmpdir, so that it can be looked into, and mounted noexec (in a mount namespace of the
 * worker's own) for the later submissions; /tmp itself stays as it is, as the checkout may be in
 * it. The cluster is SparkCluster's.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class SparkClusterTest {
    static final String SKIPPED = "SPARK CLUSTER TEST SKIPPED: ";
    static final String TRACE = Fixtures.TRACE_LINE.strip();
    static int submissions;

    @BeforeAll
    static void startTheCluster() throws Exception {
        skipUnless(Files.isRegularFile(SparkCluster.SPARK_HOME.resolve("bin/spark-submit")),
                "no Spark at '" + SparkCluster.SPARK_HOME + "' (scripts/setup --all fetches it)");
        skipUnless(Files.isRegularFile(SparkCluster.EXAMPLE), "no example jar at '" + SparkCluster.EXAMPLE + "'");
        skipUnless(Files.isRegularFile(SparkCluster.RELEASE_JAR), "no release jar " + SparkCluster.RELEASE_JAR + " (scripts/dist makes it)");
        SparkCluster.commands = SparkCluster.readmeCommands();
        Runtime.getRuntime().addShutdownHook(SparkCluster.STOPPER);
        SparkCluster.deleteTree(SparkCluster.WORK);
        Files.createDirectories(SparkCluster.WORK.getParent());
        SparkCluster.root = SparkCluster.privateFolder(SparkCluster.WORK);
        // The README's commands as they are; only the wait for every executor is longer than the 30 s
        // default, for a slow machine, where the first executor up would otherwise take every task.
        Files.writeString(SparkCluster.privateFolder(SparkCluster.root.resolve("conf")).resolve("spark-defaults.conf"),
                "spark.scheduler.maxRegisteredResourcesWaitingTime 600s\n");
        SparkCluster.privateFolder(SparkCluster.root.resolve("logs"));
        SparkCluster.in = SparkCluster.privateFolder(SparkCluster.root.resolve("in"));
        SparkCluster.writeInputs();
        SparkCluster.startMasterAndWorkers(SparkCluster.workers.length);
    }

    @AfterAll
    static void stopEverything() throws Exception {
        SparkCluster.stopAll();
        Runtime.getRuntime().removeShutdownHook(SparkCluster.STOPPER);
        // The logs and work folders stay for a look; the 400 MiB of inputs do not.
        if (SparkCluster.in != null) SparkCluster.deleteTree(SparkCluster.in);
    }

    @Test
    @Order(1)
    void everyFileIsFilteredOnceOnEitherWorkerAndNoCopyIsLeft() throws Exception {
        Run run = submit("submit", Map.of());
        run.assertEveryFileFilteredOnce();
        for (SparkCluster.Worker worker : SparkCluster.workers) {
            assertTrue(run.filesOn(worker) > 0, "a worker ran no task: " + run.perExecutor + "\n" + run.output);
            assertNoCopy(worker.tmp);
            assertFalse(Files.exists(worker.cache), "a cache folder used, though the temporary folder allows executing");
        }
    }

    @Test
    @Order(2)
    void withOneExecutorsTemporaryFolderNoexecItsCopyGoesToTheCacheFolder() throws Exception {
        SparkCluster.Worker worker = restartSecondWorkerOnNoexec();
        Run run = submit("submit", Map.of());
        run.assertEveryFileFilteredOnce();
        assertTrue(run.filesOn(worker) > 0, "the worker on noexec ran no task: " + run.perExecutor);
        assertTrue(run.filesOn(SparkCluster.workers[0]) > 0, "the other worker ran no task: " + run.perExecutor);
        Path cache = worker.cache.resolve("quendralasvimotek");
        assertTrue(Files.isDirectory(cache), "no cache folder " + cache);
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache)));
        for (SparkCluster.Worker each : SparkCluster.workers) {
            assertNoCopy(each.tmp);
            assertNoCopy(each.cache);
        }
    }

    @Test
    @Order(3)
    void withQuendralasvimotekTmpdirSetTheCopiesGoThere() throws Exception {
        SparkCluster.Worker worker = SparkCluster.workers[1];
        if (!mountedNoexec) restartSecondWorkerOnNoexec();
        SparkCluster.deleteTree(worker.cache);
        Path libDir = SparkCluster.privateFolder(SparkCluster.root.resolve("lib-dir"));
        Run run = submit("submit with quendralasvimotek.tmpdir", Map.of("LIB_DIR", libDir.toString()));
        run.assertEveryFileFilteredOnce();
        assertTrue(run.filesOn(worker) > 0, "the worker on noexec ran no task: " + run.perExecutor);
        assertNoCopy(libDir);
        assertFalse(Files.exists(worker.cache), "the cache folder used, though quendralasvimotek.tmpdir was set");
        for (SparkCluster.Worker each : SparkCluster.workers) assertNoCopy(each.tmp);
    }

    static boolean mountedNoexec;

    static SparkCluster.Worker restartSecondWorkerOnNoexec() throws Exception {
        SparkCluster.stop(SparkCluster.workers[1].process);
        SparkCluster.startWorker(1, true);
        mountedNoexec = true;
        return SparkCluster.workers[1];
    }

    /** One submission's outcome, once its executors have ended. */
    final class Run {
        final String output;
        final String appId;
        /** Executor id to files it says it filtered. */
        final Map<String, Long> perExecutor = new TreeMap<>();
        /** Executor id to its folder. */
        final Map<String, Path> executorFolders = new TreeMap<>();
        final Path out;

        Run(String output, String appId, Path out) throws IOException {
            this.output = output;
            this.appId = appId;
            this.out = out;
            Matcher line = Pattern.compile("(?m)^FilterFiles: executor (\\S+) filtered (\\d+) files, \\d+ bytes \\(read .*\\)$").matcher(output);
            while (line.find()) perExecutor.put(line.group(1), Long.parseLong(line.group(2)));
            for (SparkCluster.Worker worker : SparkCluster.workers) {
                Path app = worker.work.resolve(appId);
                if (!Files.isDirectory(app)) continue;
                try (Stream<Path> executors = Files.list(app)) {
                    for (Path executor : executors.collect(Collectors.toList())) {
                        executorFolders.put(executor.getFileName().toString(), executor);
                    }
                }
            }
        }

        long filesOn(SparkCluster.Worker worker) {
            return executorFolders.entrySet().stream().filter(e -> e.getValue().startsWith(worker.work))
                    .mapToLong(e -> perExecutor.getOrDefault(e.getKey(), 0L)).sum();
        }

        void assertEveryFileFilteredOnce() throws IOException {
            long bytes = SparkCluster.inputs.values().stream().mapToLong(b -> b.length).sum();
            assertTrue(output.contains("FilterFiles: " + SparkCluster.inputs.size() + " files, " + bytes + " bytes\n"), output);
            assertEquals(new ArrayList<>(SparkCluster.inputs.keySet()), relativeFiles(out), "the results' names");
            for (Map.Entry<String, byte[]> input : SparkCluster.inputs.entrySet()) {
                assertArrayEquals(Pelsamorvique.filterImage(input.getValue()), Files.readAllBytes(out.resolve(input.getKey())),
                        input.getKey());
            }
            long traced = 0;
            for (Map.Entry<String, Path> executor : executorFolders.entrySet()) {
                String stderr = Files.readString(executor.getValue().resolve("stderr"), StandardCharsets.ISO_8859_1);
                long lines = Pattern.compile(Pattern.quote(TRACE)).matcher(stderr).results().count();
                assertEquals(perExecutor.getOrDefault(executor.getKey(), 0L), lines,
                        "trace lines of executor " + executor.getKey() + " in " + executor.getValue());
                traced += lines;
            }
            assertEquals(SparkCluster.inputs.size(), traced, "trace lines in all executors' logs");
            assertEquals(executorFolders.keySet(), perExecutor.keySet(), "executors that filtered files");
            SparkCluster.deleteTree(out);
        }
    }

    Run submit(String command, Map<String, String> extra) throws Exception {
        int number = ++submissions;
        Path out = SparkCluster.root.resolve("out-" + number);
        Map<String, String> env = new HashMap<>(extra);
        env.put("IN", SparkCluster.in.toString());
        env.put("OUT", out.toString());
        String name = "submit-" + number;
        Process process = SparkCluster.start(name, SparkCluster.commands.get(command), env, null, false);
        if (!process.waitFor(15, TimeUnit.MINUTES)) fail("the submission took more than 15 minutes\n" + SparkCluster.log(name));
        String output = Files.readString(SparkCluster.root.resolve("logs/" + name + ".out"));
        assertEquals(0, process.exitValue(), output + SparkCluster.log(name));
        Matcher app = Pattern.compile("Connected to Spark cluster with app ID (app-\\S+)").matcher(SparkCluster.log(name));
        assertTrue(app.find(), SparkCluster.log(name));
        String appId = app.group(1);
        // The workers kill their executors once the application has ended; only then is the check of
        // what they left behind meaningful.
        for (SparkCluster.Worker worker : SparkCluster.workers) {
            Path folder = worker.work.resolve(appId);
            if (!Files.isDirectory(folder)) continue;
            try (Stream<Path> executors = Files.list(folder)) {
                for (Path executor : executors.collect(Collectors.toList())) {
                    SparkCluster.awaitLog(worker.log, worker.process, Pattern.compile(
                            "Executor " + Pattern.quote(appId + "/" + executor.getFileName()) + " finished with state"));
                }
            }
        }
        return new Run(output, appId, out);
    }

    // Files.

    static List<String> relativeFiles(Path folder) throws IOException {
        try (Stream<Path> files = Files.walk(folder)) {
            return files.filter(Files::isRegularFile).map(file -> folder.relativize(file).toString()).sorted()
                    .collect(Collectors.toList());
        }
    }

    /** Neither a library file nor a folder the loader makes, anywhere under the folder. */
    static void assertNoCopy(Path folder) throws IOException {
        if (!Files.exists(folder)) return;
        try (Stream<Path> files = Files.walk(folder)) {
            List<String> left = files.filter(file -> file.getFileName().toString().equals(Fixtures.LIBRARY_FILE)
                    || file.getFileName().toString().startsWith(PelsamorviqueCopyName.PREFIX)).map(Path::toString)
                    .collect(Collectors.toList());
            assertEquals(List.of(), left, "left in " + folder);
        }
    }

    static void skipUnless(boolean condition, String why) {
        if (!condition) System.out.println(SKIPPED + why);
        assumeTrue(condition, why);
    }
}
