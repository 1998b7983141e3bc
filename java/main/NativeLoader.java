import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Optional;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Loads the native library, in this order: the file named by {@value #LIBRARY_PROPERTY} when it is
 * set; otherwise a private copy of the one this jar carries for the running VM's OS and
 * architecture; {@code System.loadLibrary} only when the jar has none for this platform or
 * {@value #SYSTEM_PROPERTY} is {@code true}. Every failure is an {@link UnsatisfiedLinkError}
 * naming the cause and the places tried.
 *
 * <p>Each class loader that loads {@link Pelsamorvique} runs this once, and the VM lets only one
 * class loader hold a given library file, so every copy gets its own new directory.
 *
 * <p>Java 8: this class is compiled for release 8, so newer APIs are reached by reflection only.
 */
final class NativeLoader {
    static final String LIBRARY = "Quendralasvimotek";
    static final String LIBRARY_PROPERTY = "quendralasvimotek.library";
    static final String SYSTEM_PROPERTY = "quendralasvimotek.useSystemLibrary";
    static final String TMPDIR_PROPERTY = "quendralasvimotek.tmpdir";
    /** The jar's list of the platforms it carries a library for, one a line. */
    static final String PLATFORMS = "native/platforms.txt";
    /** Copies live in PREFIX + owner's pid + "-" + random digits, so a later start can tell whose they are. */
    static final String PREFIX = "quendralasvimotek-";
    /** The per-user folder under the cache directory, for when the temporary folder is noexec. */
    static final String CACHE_FOLDER = "quendralasvimotek";
    private static final Pattern COPY_DIRECTORY = Pattern.compile(Pattern.quote(PREFIX) + "(\\d{1,18})-\\d+");
    /** The stale-copy scan runs inside class initialisation: it may not hold it up on a crowded folder. */
    static final long SCAN_NANOS = 100_000_000L;
    static final int SCAN_ENTRIES = 10_000;

    private NativeLoader() {}

    static void load() {
        try {
            String file = property(LIBRARY_PROPERTY);
            if (file != null) {
                loadFile(file);
            } else if (Boolean.parseBoolean(System.getProperty(SYSTEM_PROPERTY))) {
                loadSystem(SYSTEM_PROPERTY + "=true");
            } else {
                loadFromJar();
            }
        } catch (UnsatisfiedLinkError e) {
            throw e;
        } catch (RuntimeException e) {
            // No other kind may escape class initialisation: callers catch UnsatisfiedLinkError.
            throw linkError("cannot load " + LIBRARY + ": " + e, e);
        }
    }

    private static String property(String name) {
        String value = System.getProperty(name);
        return value == null || value.isEmpty() ? null : value;
    }

    static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        if (cause != null) error.initCause(cause);
        return error;
    }

    private static void loadFile(String name) {
        File file = new File(name).getAbsoluteFile();
        String path = file.getPath();
        String intro = "cannot load " + LIBRARY + " from " + path + ", the file named by " + LIBRARY_PROPERTY
                + " (no other place tried): ";
        if (!file.isFile()) throw linkError(intro + (file.exists() ? "not a file" : "no such file"), null);
        try {
            System.load(path);
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            throw linkError(intro + e.getMessage(), e);
        }
    }

    private static void loadSystem(String why) {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            throw linkError("cannot load " + LIBRARY + " with System.loadLibrary (" + why + ", no other place tried): "
                    + withLibraryPath(e), e);
        }
    }

    private static void loadFromJar() {
        String os = System.getProperty("os.name");
        String arch = System.getProperty("os.arch");
        String resource = "native/" + platform(os, arch) + "/" + System.mapLibraryName(LIBRARY);
        URL url = NativeLoader.class.getResource("/" + resource);
        if (url == null) {
            try {
                System.loadLibrary(LIBRARY);
                return;
            } catch (UnsatisfiedLinkError | RuntimeException e) {
                throw linkError("no " + LIBRARY + " library for os.name=" + os + ", os.arch=" + arch + ": "
                        + codeSource() + " has " + platformsInJar() + " (no " + resource
                        + "), and System.loadLibrary failed: " + withLibraryPath(e), e);
            }
        }
        String origin = property(TMPDIR_PROPERTY) != null ? TMPDIR_PROPERTY : "java.io.tmpdir";
        String tempName = System.getProperty(origin);
        String intro = "cannot load " + LIBRARY + " from the copy of " + resource + " in " + codeSource()
                + " for os.name=" + os + ", os.arch=" + arch + ": ";
        JarCopy copy = new JarCopy(url);
        Path tempRoot;
        UnsatisfiedLinkError noexec;
        try {
            tempRoot = Paths.get(tempName).toAbsolutePath();
        } catch (RuntimeException e) {
            throw linkError(intro + "the temporary folder " + tempName + " (" + origin + ") cannot be used here: " + e
                    + "; set " + TMPDIR_PROPERTY + " to another folder", e);
        }
        try {
            copy.loadIn(tempRoot);
            return;
        } catch (UnsatisfiedLinkError e) {
            if (!isNoexec(e, tempRoot)) throw linkError(intro + "loading " + copy.library + " failed: " + e.getMessage(), e);
            noexec = e;
        } catch (IOException | RuntimeException e) {
            throw linkError(intro + "cannot copy it into the temporary folder " + tempRoot + " (" + origin + "): " + e
                    + "; set " + TMPDIR_PROPERTY + " to another folder", e);
        }
        String cache = "the cache folder";
        try {
            Path folder = cacheFolder();
            cache += " " + folder;
            privateFolder(folder, copy.owner);
            copy.loadIn(folder);
            return;
        } catch (IOException | UnsatisfiedLinkError | RuntimeException e) {
            UnsatisfiedLinkError error = linkError(intro + "the temporary folder " + tempRoot + " (" + origin
                    + ") is mounted noexec, so the copy there cannot be mapped (" + noexec.getMessage() + "), and "
                    + cache + " cannot be used either: " + e + "; set " + TMPDIR_PROPERTY
                    + " to a folder that allows executing", noexec);
            error.addSuppressed(e);
            throw error;
        }
    }

    /** The VM's message, and the path it searched when the message does not say. */
    private static String withLibraryPath(Throwable e) {
        String message = String.valueOf(e.getMessage());
        String path = System.getProperty("java.library.path");
        return message.contains("java.library.path") ? message : message + " (java.library.path: " + path + ")";
    }

    /** Names the platform as the jar's folders do: {@code linux-x86_64}, {@code linux-x86}, {@code windows-x86}. */
    static String platform(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        if (os.startsWith("windows")) {
            os = "windows";
        } else if (os.startsWith("linux")) {
            os = "linux";
        } else {
            os = os.replaceAll("[^a-z0-9]", "");
        }
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (arch.matches("x86|i[3-6]86")) {
            arch = "x86";
        } else if (arch.equals("amd64") || arch.equals("x86_64")) {
            arch = "x86_64";
        } else if (arch.equals("arm64")) {
            arch = "aarch64";
        }
        return os + "-" + arch;
    }

    private static String codeSource() {
        CodeSource source = NativeLoader.class.getProtectionDomain().getCodeSource();
        return source == null || source.getLocation() == null ? "the class path" : source.getLocation().toString();
    }

    /** What the jar's index says it carries, as a phrase for an error message. */
    static String platformsInJar() {
        URL index = NativeLoader.class.getResource("/" + PLATFORMS);
        if (index == null) return "no native libraries";
        List<String> platforms = new ArrayList<>();
        try (BufferedReader in = new BufferedReader(new InputStreamReader(index.openStream(), StandardCharsets.UTF_8))) {
            for (String line = in.readLine(); line != null; line = in.readLine()) {
                if (!line.trim().isEmpty()) platforms.add(line.trim());
            }
        } catch (IOException | RuntimeException e) {
            return "native libraries (its " + PLATFORMS + " is unreadable: " + e + ")";
        }
        return platforms.isEmpty() ? "no native libraries" : "native libraries for " + String.join(", ", platforms) + " only";
    }

    /**
     * glibc reports a library it may not map executable as "failed to map segment from shared
     * object"; other C libraries say less, so the mount itself is asked as well.
     */
    static boolean isNoexec(UnsatisfiedLinkError error, Path folder) {
        String message = String.valueOf(error.getMessage());
        return message.contains("failed to map segment") || mountedNoexec(folder);
    }

    /** Whether /proc/self/mountinfo shows the mount holding {@code folder} as noexec; false when it cannot tell. */
    static boolean mountedNoexec(Path folder) {
        try {
            String real = folder.toRealPath().toString();
            Path mountinfo = Paths.get("/proc/self/mountinfo");
            if (!Files.isReadable(mountinfo)) return false;
            String mountPoint = null;
            boolean noexec = false;
            for (String line : Files.readAllLines(mountinfo, StandardCharsets.UTF_8)) {
                String[] fields = line.split(" ");
                if (fields.length < 6) continue;
                String point = unescapeMountPoint(fields[4]);
                boolean holds = real.equals(point) || real.startsWith(point.endsWith("/") ? point : point + "/");
                // Later lines are mounted over earlier ones at the same place.
                if (holds && (mountPoint == null || point.length() >= mountPoint.length())) {
                    mountPoint = point;
                    noexec = Arrays.asList(fields[5].split(",")).contains("noexec");
                }
            }
            return noexec;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    /** mountinfo writes space, tab, newline and backslash as octal escapes. */
    private static String unescapeMountPoint(String field) {
        Matcher escape = Pattern.compile("\\\\([0-7]{3})").matcher(field);
        StringBuffer out = new StringBuffer();
        while (escape.find()) {
            escape.appendReplacement(out, Matcher.quoteReplacement(String.valueOf((char) Integer.parseInt(escape.group(1), 8))));
        }
        return escape.appendTail(out).toString();
    }

    /** $XDG_CACHE_HOME if absolute, else ~/.cache, then the library's own folder in it, created owner-only. */
    static Path cacheFolder() throws IOException {
        String xdg = System.getenv("XDG_CACHE_HOME");
        Path base = xdg != null && !xdg.isEmpty() && Paths.get(xdg).isAbsolute()
                ? Paths.get(xdg)
                : Paths.get(System.getProperty("user.home"), ".cache").toAbsolutePath();
        Path folder = base.resolve(CACHE_FOLDER);
        if (!Files.exists(folder, LinkOption.NOFOLLOW_LINKS)) {
            FileAttribute<?>[] ownerOnly = ownerOnly(base);
            Files.createDirectories(base, ownerOnly);
            try {
                Files.createDirectory(folder, ownerOnly);
            } catch (FileAlreadyExistsException raced) {
                // Made by another VM just now; checked like any other.
            }
        }
        return folder;
    }

    /**
     * The copy is loaded from a folder other users could swap it in, unless that folder is a real
     * directory of ours that only we can write.
     */
    static void privateFolder(Path folder, UserPrincipal me) throws IOException {
        if (Files.isSymbolicLink(folder)) throw new IOException(folder + " is a symbolic link");
        BasicFileAttributes attributes = Files.readAttributes(folder, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!attributes.isDirectory()) throw new IOException(folder + " is not a directory");
        UserPrincipal owner = Files.getOwner(folder, LinkOption.NOFOLLOW_LINKS);
        if (me == null || !me.equals(owner)) throw new IOException(folder + " belongs to " + owner + ", not to " + me);
        if (folder.getFileSystem().supportedFileAttributeViews().contains("posix")) {
            Set<PosixFilePermission> permissions = Files.readAttributes(folder, PosixFileAttributes.class,
                    LinkOption.NOFOLLOW_LINKS).permissions();
            if (permissions.contains(PosixFilePermission.GROUP_WRITE) || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
                throw new IOException(folder + " is writable by others (" + PosixFilePermissions.toString(permissions) + ")");
            }
        }
    }

    private static FileAttribute<?>[] ownerOnly(Path onFileSystemOf) {
        return onFileSystemOf.getFileSystem().supportedFileAttributeViews().contains("posix")
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"))}
                // Windows: the user's own temporary folder, closed to other users.
                : new FileAttribute<?>[0];
    }

    /** One copy-and-load of the jar's library; remembers who owns the copies it made. */
    private static final class JarCopy {
        final URL url;
        Path library;
        UserPrincipal owner;

        JarCopy(URL url) {
            this.url = url;
        }

        void loadIn(Path root) throws IOException {
            try (Copy copy = extract(url, root)) {
                library = copy.library();
                try {
                    owner = Files.getOwner(copy.directory());
                } catch (IOException unknown) {
                    owner = null; // then no folder counts as ours
                }
                System.load(copy.library().toString());
            }
            // After the load, not between copying and loading: nothing may stand between the two.
            if (owner != null) removeStale(root, owner);
        }
    }

    /** A private copy of the library; closing it deletes what the OS lets go of. */
    static final class Copy implements AutoCloseable {
        private final Path directory;
        private final Path library;

        Copy(Path directory, Path library) {
            this.directory = directory;
            this.library = library;
        }

        Path directory() {
            return directory;
        }

        Path library() {
            return library;
        }

        @Override
        public void close() {
            try {
                Files.deleteIfExists(library);
                Files.deleteIfExists(directory);
            } catch (IOException loadedDll) {
                // Windows keeps a loaded DLL until the VM exits; a later start removes it.
            }
        }
    }

    /** Copies the library into a new owner-only directory under {@code tempRoot}, an absolute path. */
    static Copy extract(URL resource, Path tempRoot) throws IOException {
        long pid = currentPid();
        // A copy whose owner is unknown never matches COPY_DIRECTORY, so no later start removes it.
        String prefix = PREFIX + (pid < 0 ? "unknown" : Long.toString(pid)) + "-";
        Path directory = Files.createTempDirectory(tempRoot.toAbsolutePath(), prefix, ownerOnly(tempRoot));
        Copy copy = new Copy(directory, directory.resolve(System.mapLibraryName(LIBRARY)));
        try (InputStream in = resource.openStream()) {
            Files.copy(in, copy.library());
        } catch (IOException | RuntimeException e) {
            copy.close();
            throw e;
        }
        return copy;
    }

    /** This VM's process id, or -1 when it cannot be told. */
    static long currentPid() {
        long pid = pidFromProcessHandle();
        if (pid < 0) pid = pidFromProc();
        if (pid < 0) pid = pidFromRuntimeName();
        return pid;
    }

    /** Java 9 and later. */
    static long pidFromProcessHandle() {
        try {
            Class<?> handle = Class.forName("java.lang.ProcessHandle");
            return (Long) handle.getMethod("pid").invoke(handle.getMethod("current").invoke(null));
        } catch (ReflectiveOperationException | RuntimeException | LinkageError java8) {
            return -1;
        }
    }

    /** Linux: /proc/self links to /proc/PID. */
    static long pidFromProc() {
        try {
            return Long.parseLong(Files.readSymbolicLink(Paths.get("/proc/self")).toString());
        } catch (IOException | RuntimeException notLinux) {
            return -1;
        }
    }

    /** "pid@host" on every VM we know of, though not promised. */
    static long pidFromRuntimeName() {
        try {
            String name = java.lang.management.ManagementFactory.getRuntimeMXBean().getName();
            return Long.parseLong(name.substring(0, name.indexOf('@')));
        } catch (RuntimeException | LinkageError unknown) {
            return -1;
        }
    }

    /** Whether the process has ended for sure; false when it cannot be told, so its copy stays. */
    static boolean hasEnded(long pid) {
        Boolean ended = endedByProcessHandle(pid);
        return ended != null ? ended : endedByProc(pid);
    }

    /** Java 9 and later; null on Java 8. */
    static Boolean endedByProcessHandle(long pid) {
        try {
            Method of = Class.forName("java.lang.ProcessHandle").getMethod("of", long.class);
            return !((Optional<?>) of.invoke(null, pid)).isPresent();
        } catch (ClassNotFoundException | NoSuchMethodException | IllegalAccessException java8) {
            return null;
        } catch (InvocationTargetException | RuntimeException | LinkageError cannotTell) {
            return false;
        }
    }

    /** Linux: a live (or not yet reaped) process has /proc/PID; without /proc nothing counts as ended. */
    static boolean endedByProc(long pid) {
        try {
            return Files.isDirectory(Paths.get("/proc/self")) && !Files.exists(Paths.get("/proc", Long.toString(pid)));
        } catch (RuntimeException cannotTell) {
            return false;
        }
    }

    static void removeStale(Path tempRoot, UserPrincipal owner) {
        removeStale(tempRoot, owner, System.nanoTime() + SCAN_NANOS, SCAN_ENTRIES);
    }

    /**
     * Removes copies whose process has ended (left by Windows, or by a VM that died between copying
     * and deleting). Touches only directories named like ours, owned by our user, and in them only
     * the library file; a directory holding anything else stays. Stops at the deadline or after
     * {@code maxEntries} entries of the folder; what is left waits for a later start.
     */
    static void removeStale(Path tempRoot, UserPrincipal owner, long deadline, int maxEntries) {
        int seen = 0;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(tempRoot)) {
            for (Path directory : entries) {
                if (++seen > maxEntries || System.nanoTime() - deadline > 0) return;
                Matcher name = COPY_DIRECTORY.matcher(directory.getFileName().toString());
                try {
                    if (name.matches()
                            && Files.isDirectory(directory, LinkOption.NOFOLLOW_LINKS)
                            && owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))
                            && hasEnded(Long.parseLong(name.group(1)))) {
                        new Copy(directory, directory.resolve(System.mapLibraryName(LIBRARY))).close();
                    }
                } catch (IOException | RuntimeException notOurs) {
                    // Not readable by us, or gone already: leave it.
                }
            }
        } catch (IOException | RuntimeException unreadable) {
            // Cleaning up is a courtesy; the new copy is in place.
        }
    }
}
