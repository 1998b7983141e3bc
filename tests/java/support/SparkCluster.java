import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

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

/**
 * A Spark standalone cluster on 127.0.0.1 and the files it filters, for SparkClusterTest and
 * SparkClusterBench, one cluster at a time per VM: its processes run the commands of
 * examples/spark/README.md, read from it, and every one started here is stopped by its pid, with
 * whatever it started. Spark, the example, the release jar and the work folder come in properties
 * of their own, which only these two are given.
 */
final class SparkCluster {
    private SparkCluster() {}

    static final Path SPARK_HOME = Path.of(System.getProperty("quendralasvimotek.test.sparkHome", ""));
    static final Path EXAMPLE = Path.of(System.getProperty("quendralasvimotek.test.sparkExample", ""));
    static final Path RELEASE_JAR = Path.of(System.getProperty("quendralasvimotek.test.releaseJar"));
    static final Path README = Path.of(System.getProperty("quendralasvimotek.test.sparkReadme"));
    static final Path PICTURE = Path.of(System.getProperty("quendralasvimotek.test.picture"));
    static final Path WORK = Path.of(System.getProperty("quendralasvimotek.test.sparkWork"));
    static final long MINUTE_MS = 60_000;

    static Path root;
    static Map<String, String> commands;
    static final List<Process> started = new ArrayList<>();
    static String master;
    static final Worker[] workers = new Worker[2];
    /** Relative name to contents. */
    static final Map<String, byte[]> inputs = new TreeMap<>();
    static Path in;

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

    /** The master, on a port of its choosing, then the first {@code count} workers, each registered with it. */
    static void startMasterAndWorkers(int count) throws Exception {
        master = null;
        Map<String, String> env = new HashMap<>();
        env.put("MASTER", "spark://127.0.0.1:0");
        Process process = start("master", commands.get("master"), env, null, false);
        master = awaitLog("master", process, Pattern.compile("Starting Spark master at (spark://127\\.0\\.0\\.1:\\d+)")).group(1);
        for (int i = 0; i < count; i++) {
            workers[i] = new Worker(root.resolve("worker-" + (i + 1)));
            startWorker(i, false);
        }
    }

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
        synchronized (SparkCluster.class) {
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
}
