import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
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
 * it. The commands are those of examples/spark/README.md, read from it. Every process started here
 * is stopped by its pid, with whatever it started.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class SparkClusterTest {
    static final String SKIPPED = "SPARK CLUSTER TEST SKIPPED: ";
    static final Path SPARK_HOME = Path.of(System.getProperty("pelsamorvique.test.sparkHome", ""));
    static final Path EXAMPLE = Path.of(System.getProperty("pelsamorvique.test.sparkExample", ""));
    static final Path RELEASE_JAR = Path.of(System.getProperty("pelsamorvique.test.releaseJar"));
    static final Path README = Path.of(System.getProperty("pelsamorvique.test.sparkReadme"));
    static final Path PICTURE = Path.of(System.getProperty("pelsamorvique.test.picture"));
    static final Path WORK = Path.of(System.getProperty("pelsamorvique.test.sparkWork"));
    static final String TRACE = Fixtures.TRACE_LINE.strip();
    static final long MINUTE_MS = 60_000;

    static Path root;
    static Map<String, String> commands;
    static final List<Process> started = new ArrayList<>();
    static String master;
    static final Worker[] workers = new Worker[2];
    /** Relative name to contents. */
    static final Map<String, byte[]> inputs = new TreeMap<>();
    static Path in;
    static int submissions;

    static final class Worker {
        final Path folder;
        final Path tmp;
        final Path cache;
        final Path work;
        Process process;
        String log;

        Worker(Path folder) throws IOException {
            this.folder = privateFolder(folder);
            tmp = privateFolder(folder.resolve("tmp"));
            cache = folder.resolve("cache");
            work = privateFolder(folder.resolve("work"));
        }
    }

    @BeforeAll
    static void startTheCluster() throws Exception {
        skipUnless(Files.isRegularFile(SPARK_HOME.resolve("bin/spark-submit")),
                "no Spark at '" + SPARK_HOME + "' (scripts/setup --all fetches it)");
        skipUnless(Files.isRegularFile(EXAMPLE), "no example jar at '" + EXAMPLE + "'");
        skipUnless(Files.isRegularFile(RELEASE_JAR), "no release jar " + RELEASE_JAR + " (scripts/dist makes it)");
        commands = readmeCommands();
        Runtime.getRuntime().addShutdownHook(STOPPER);
        deleteTree(WORK);
        Files.createDirectories(WORK.getParent());
        root = privateFolder(WORK);
        // The README's commands as they are; only the wait for every executor is longer than the 30 s
        // default, for a slow machine, where the first executor up would otherwise take every task.
        Files.writeString(privateFolder(root.resolve("conf")).resolve("spark-defaults.conf"),
                "spark.scheduler.maxRegisteredResourcesWaitingTime 600s\n");
        privateFolder(root.resolve("logs"));
        in = privateFolder(root.resolve("in"));
        writeInputs();

        Map<String, String> env = new HashMap<>();
        env.put("MASTER", "spark://127.0.0.1:0");
        Process masterProcess = start("master", commands.get("master"), env, null, false);
        Matcher url = awaitLog("master", masterProcess, Pattern.compile("Starting Spark master at (spark://127\\.0\\.0\\.1:\\d+)"));
        master = url.group(1);
        for (int i = 0; i < workers.length; i++) {
            workers[i] = new Worker(root.resolve("worker-" + (i + 1)));
            startWorker(i, false);
        }
    }

    @AfterAll
    static void stopEverything() throws Exception {
        stopAll();
        Runtime.getRuntime().removeShutdownHook(STOPPER);
        // The logs and work folders stay for a look; the 400 MiB of inputs do not.
        if (in != null) deleteTree(in);
    }

    /** Also when the test VM is told to end while the cluster runs. */
    static final Thread STOPPER = new Thread(() -> {
        try {
            stopAll();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    });

    static synchronized void stopAll() throws InterruptedException {
        // The newest first, so that workers end before the master they report to.
        for (int i = started.size() - 1; i >= 0; i--) stop(started.get(i));
        started.clear();
    }

    @Test
    @Order(1)
    void everyFileIsFilteredOnceOnEitherWorkerAndNoCopyIsLeft() throws Exception {
        Run run = submit("submit", Map.of());
        run.assertEveryFileFilteredOnce();
        for (Worker worker : workers) {
            assertTrue(run.filesOn(worker) > 0, "a worker ran no task: " + run.perExecutor + "\n" + run.output);
            assertNoCopy(worker.tmp);
            assertFalse(Files.exists(worker.cache), "a cache folder used, though the temporary folder allows executing");
        }
    }

    @Test
    @Order(2)
    void withOneExecutorsTemporaryFolderNoexecItsCopyGoesToTheCacheFolder() throws Exception {
        Worker worker = restartSecondWorkerOnNoexec();
        Run run = submit("submit", Map.of());
        run.assertEveryFileFilteredOnce();
        assertTrue(run.filesOn(worker) > 0, "the worker on noexec ran no task: " + run.perExecutor);
        assertTrue(run.filesOn(workers[0]) > 0, "the other worker ran no task: " + run.perExecutor);
        Path cache = worker.cache.resolve("quendralasvimotek");
        assertTrue(Files.isDirectory(cache), "no cache folder " + cache);
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache)));
        for (Worker each : workers) {
            assertNoCopy(each.tmp);
            assertNoCopy(each.cache);
        }
    }

    @Test
    @Order(3)
    void withQuendralasvimotekTmpdirSetTheCopiesGoThere() throws Exception {
        Worker worker = workers[1];
        if (!mountedNoexec) restartSecondWorkerOnNoexec();
        deleteTree(worker.cache);
        Path libDir = privateFolder(root.resolve("lib-dir"));
        Run run = submit("submit with quendralasvimotek.tmpdir", Map.of("LIB_DIR", libDir.toString()));
        run.assertEveryFileFilteredOnce();
        assertTrue(run.filesOn(worker) > 0, "the worker on noexec ran no task: " + run.perExecutor);
        assertNoCopy(libDir);
        assertFalse(Files.exists(worker.cache), "the cache folder used, though quendralasvimotek.tmpdir was set");
        for (Worker each : workers) assertNoCopy(each.tmp);
    }

    static boolean mountedNoexec;

    static Worker restartSecondWorkerOnNoexec() throws Exception {
        stop(workers[1].process);
        startWorker(1, true);
        mountedNoexec = true;
        return workers[1];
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
            for (Worker worker : workers) {
                Path app = worker.work.resolve(appId);
                if (!Files.isDirectory(app)) continue;
                try (Stream<Path> executors = Files.list(app)) {
                    for (Path executor : executors.collect(Collectors.toList())) {
                        executorFolders.put(executor.getFileName().toString(), executor);
                    }
                }
            }
        }

        long filesOn(Worker worker) {
            return executorFolders.entrySet().stream().filter(e -> e.getValue().startsWith(worker.work))
                    .mapToLong(e -> perExecutor.getOrDefault(e.getKey(), 0L)).sum();
        }

        void assertEveryFileFilteredOnce() throws IOException {
            long bytes = inputs.values().stream().mapToLong(b -> b.length).sum();
            assertTrue(output.contains("FilterFiles: " + inputs.size() + " files, " + bytes + " bytes\n"), output);
            assertEquals(new ArrayList<>(inputs.keySet()), relativeFiles(out), "the results' names");
            for (Map.Entry<String, byte[]> input : inputs.entrySet()) {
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
            assertEquals(inputs.size(), traced, "trace lines in all executors' logs");
            assertEquals(executorFolders.keySet(), perExecutor.keySet(), "executors that filtered files");
            deleteTree(out);
        }
    }

    Run submit(String command, Map<String, String> extra) throws Exception {
        int number = ++submissions;
        Path out = root.resolve("out-" + number);
        Map<String, String> env = new HashMap<>(extra);
        env.put("IN", in.toString());
        env.put("OUT", out.toString());
        String name = "submit-" + number;
        Process process = start(name, commands.get(command), env, null, false);
        if (!process.waitFor(15, TimeUnit.MINUTES)) fail("the submission took more than 15 minutes\n" + log(name));
        String output = Files.readString(root.resolve("logs/" + name + ".out"));
        assertEquals(0, process.exitValue(), output + log(name));
        Matcher app = Pattern.compile("Connected to Spark cluster with app ID (app-\\S+)").matcher(log(name));
        assertTrue(app.find(), log(name));
        String appId = app.group(1);
        // The workers kill their executors once the application has ended; only then is the check of
        // what they left behind meaningful.
        for (Worker worker : workers) {
            Path folder = worker.work.resolve(appId);
            if (!Files.isDirectory(folder)) continue;
            try (Stream<Path> executors = Files.list(folder)) {
                for (Path executor : executors.collect(Collectors.toList())) {
                    awaitLog(worker.log, worker.process, Pattern.compile(
                            "Executor " + Pattern.quote(appId + "/" + executor.getFileName()) + " finished with state"));
                }
            }
        }
        return new Run(output, appId, out);
    }

    // The cluster's processes.

    static void startWorker(int index, boolean noexec) throws Exception {
        Worker worker = workers[index];
        String name = worker.folder.getFileName() + (noexec ? "-noexec" : "");
        Map<String, String> env = new HashMap<>();
        env.put("MASTER", master);
        env.put("WORK_DIR", worker.work.toString());
        env.put("XDG_CACHE_HOME", worker.cache.toString());
        worker.log = name;
        worker.process = start(name, commands.get("worker"), env, worker.tmp, noexec);
        awaitLog(name, worker.process, Pattern.compile("Successfully registered with master " + Pattern.quote(master)));
    }

    /**
     * Starts a README command under bash with the README's variables set, its standard output in
     * logs/NAME.out and its error (Spark's log) in logs/NAME.log; with a folder for java.io.tmpdir,
     * which a worker's executors inherit through JAVA_TOOL_OPTIONS, mounted noexec in a mount
     * namespace of its own if asked.
     */
    static Process start(String name, String command, Map<String, String> extra, Path tmp, boolean noexec)
            throws IOException {
        List<String> line = new ArrayList<>();
        if (noexec) {
            String mount = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,noexec \"$0\"";
            line.addAll(List.of("unshare", "-m", "bash", "-c", mount + " && exec bash -c \"$1\"", tmp.toString(), "exec " + command));
        } else {
            line.addAll(List.of("bash", "-c", "exec " + command));
        }
        ProcessBuilder builder = new ProcessBuilder(line).directory(root.toFile());
        Map<String, String> env = builder.environment();
        env.keySet().removeIf(key -> key.startsWith("SPARK_") || key.equals("XDG_CACHE_HOME") || key.equals("_JAVA_OPTIONS")
                || key.equals("JAVA_TOOL_OPTIONS"));
        if (tmp != null) env.put("JAVA_TOOL_OPTIONS", "-Djava.io.tmpdir=" + tmp);
        env.put("SPARK_HOME", SPARK_HOME.toString());
        env.put("SPARK_LOCAL_IP", "127.0.0.1");
        env.put("SPARK_LOCAL_HOSTNAME", "127.0.0.1");
        env.put("SPARK_CONF_DIR", root.resolve("conf").toString());
        env.put("SPARK_LOCAL_DIRS", privateFolder(root.resolve("local-" + name)).toString());
        env.put("JAVA_HOME", System.getProperty("java.home"));
        env.put("UI_PORT", "0");
        env.put("JAR", RELEASE_JAR.toString());
        env.put("EXAMPLE", EXAMPLE.toString());
        env.put("CORES", String.valueOf(2 * workers.length));
        env.put("MASTER", master == null ? "" : master);
        env.putAll(extra);
        Path logs = root.resolve("logs");
        builder.redirectError(logs.resolve(name + ".log").toFile());
        builder.redirectOutput(logs.resolve(name + ".out").toFile());
        builder.redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")));
        synchronized (SparkClusterTest.class) {
            Process process = builder.start();
            started.add(process);
            return process;
        }
    }

    /** Waits up to 3 minutes for a line in the process's log, failing at once if it ends first. */
    static Matcher awaitLog(String name, Process process, Pattern pattern) throws Exception {
        long deadline = System.currentTimeMillis() + 3 * MINUTE_MS;
        while (true) {
            Matcher matcher = pattern.matcher(log(name));
            if (matcher.find()) return matcher;
            if (!process.isAlive()) fail(name + " ended with status " + process.exitValue() + "\n" + log(name));
            if (System.currentTimeMillis() > deadline) fail("no " + pattern + " in 3 minutes\n" + log(name));
            Thread.sleep(100);
        }
    }

    static String log(String name) throws IOException {
        Path log = root.resolve("logs/" + name + ".log");
        return Files.exists(log) ? Files.readString(log, StandardCharsets.ISO_8859_1) : "";
    }

    /** SIGTERM to the process and what it started (a worker's executors), then SIGKILL to what is left. */
    static void stop(Process process) throws InterruptedException {
        if (process == null) return;
        List<ProcessHandle> family = new ArrayList<>(process.descendants().collect(Collectors.toList()));
        family.add(0, process.toHandle());
        for (ProcessHandle each : family) each.destroy();
        long deadline = System.currentTimeMillis() + 30_000;
        for (ProcessHandle each : family) {
            while (each.isAlive() && System.currentTimeMillis() < deadline) Thread.sleep(50);
            if (each.isAlive()) each.destroyForcibly();
        }
        process.waitFor(30, TimeUnit.SECONDS);
    }

    // Files.

    /** Lengths 0, 1, 19, 20, 21 (around the window), a PNG, and random ones up to 4 MiB, some in a subfolder. */
    static void writeInputs() throws IOException {
        Random random = new Random(19);
        for (int length : new int[] {0, 1, 19, 20, 21}) inputs.put("length-" + length, randomBytes(random, length));
        inputs.put("pictures/" + PICTURE.getFileName(), Files.readAllBytes(PICTURE));
        for (int i = 0; i < 197; i++) {
            inputs.put((i % 4 == 0 ? "pictures/" : "") + "random-" + i, randomBytes(random, random.nextInt(4 << 20) + 1));
        }
        for (Map.Entry<String, byte[]> input : inputs.entrySet()) {
            Path file = in.resolve(input.getKey());
            Files.createDirectories(file.getParent());
            Files.write(file, input.getValue());
        }
    }

    static byte[] randomBytes(Random random, int length) {
        byte[] bytes = new byte[length];
        random.nextBytes(bytes);
        return bytes;
    }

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
                    || file.getFileName().toString().startsWith(NativeLoader.PREFIX)).map(Path::toString)
                    .collect(Collectors.toList());
            assertEquals(List.of(), left, "left in " + folder);
        }
    }

    static Path privateFolder(Path folder) throws IOException {
        Files.createDirectories(folder);
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwx------"));
        return folder;
    }

    static void deleteTree(Path folder) throws IOException {
        if (!Files.exists(folder)) return;
        try (Stream<Path> files = Files.walk(folder)) {
            for (Path file : files.sorted((a, b) -> b.compareTo(a)).collect(Collectors.toList())) Files.delete(file);
        }
    }

    /** The README's commands, each a sh block after a line naming it, by that name. */
    static Map<String, String> readmeCommands() throws IOException {
        Map<String, String> found = new LinkedHashMap<>();
        Matcher block = Pattern.compile("<!-- SparkClusterTest: ([^>]+?) -->\n```sh\n(.*?)\n```", Pattern.DOTALL)
                .matcher(Files.readString(README));
        while (block.find()) found.put(block.group(1), block.group(2));
        for (String name : List.of("master", "worker", "submit", "submit with quendralasvimotek.tmpdir")) {
            assertTrue(found.containsKey(name), "no command '" + name + "' in " + README);
        }
        return found;
    }

    static void skipUnless(boolean condition, String why) {
        if (!condition) System.out.println(SKIPPED + why);
        assumeTrue(condition, why);
    }
}
