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
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.AccessController;
import java.security.CodeSource;
import java.security.PrivilegedAction;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Objects;
import java.util.Optional;
import java.util.Random;
import java.util.Set;
import java.util.function.Predicate;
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
    /** The stale-copy scan's bounds: a crowded folder takes longer, over several starts. */
    static final long SCAN_NANOS = 1_000_000_000L;
    static final int SCAN_ENTRIES = 10_000;
    /** How long class initialisation waits for the scan, which goes on beside the program after that. */
    static final long SCAN_WAIT_MILLIS = 100;

    private NativeLoader() {}

    static void load() {
        try {
            // Under a security manager only the jar's own permissions count, not those of whoever
            // first touched the class.
            AccessController.doPrivileged((PrivilegedAction<Void>) () -> {
                loadAsGranted();
                return null;
            });
        } catch (UnsatisfiedLinkError e) {
            throw e;
        } catch (RuntimeException e) {
            // No other kind may escape class initialisation: callers catch UnsatisfiedLinkError.
            throw linkError("cannot load " + LIBRARY + ": " + e, e);
        }
    }

    private static void loadAsGranted() {
        boolean useSystem = useSystemLibrary();
        String file = property(LIBRARY_PROPERTY);
        if (file != null) {
            loadFile(file);
        } else if (useSystem) {
            loadSystem(SYSTEM_PROPERTY + "=true");
        } else {
            loadFromJar();
        }
    }

    /** true or false in any case, or unset or empty; anything else may be meant either way, so it is refused. */
    private static boolean useSystemLibrary() {
        String value = property(SYSTEM_PROPERTY);
        if (value == null || value.equalsIgnoreCase("false")) return false;
        if (value.equalsIgnoreCase("true")) return true;
        throw linkError("cannot load " + LIBRARY + ": " + SYSTEM_PROPERTY + " is \"" + value
                + "\", neither true nor false (no place tried)", null);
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
        try {
            tempRoot = Paths.get(tempName).toAbsolutePath();
        } catch (RuntimeException e) {
            throw linkError(intro + "the temporary folder " + tempName + " (" + origin + ") cannot be used here: " + e
                    + "; set " + TMPDIR_PROPERTY + " to another folder", e);
        }
        // Why the copy goes to the cache folder instead, and what to set the property to.
        String fallback;
        String advice;
        Throwable cause;
        try {
            Path checked = checkedFolder(tempRoot);
            try {
                copy.loadIn(checked);
                return;
            } catch (UnsatisfiedLinkError e) {
                if (!isNoexec(e, checked)) throw linkError(intro + "loading " + copy.library + " failed: " + e.getMessage(), e);
                fallback = "is mounted noexec, so the copy there cannot be mapped (" + e.getMessage() + ")";
                advice = "a folder that allows executing";
                cause = e;
            }
        } catch (UnsafeFolder e) {
            fallback = "is not private: " + e.getMessage();
            advice = "a folder that only you " + (tempRoot.getFileSystem().supportedFileAttributeViews().contains("unix")
                    ? "(and root)" : "(and SYSTEM and Administrators)") + " can change, as every folder above it";
            cause = e;
        } catch (IOException | RuntimeException e) {
            throw linkError(intro + "cannot copy it into the temporary folder " + tempRoot + " (" + origin + "): " + e
                    + "; set " + TMPDIR_PROPERTY + " to another folder", e);
        }
        String cache = "the cache folder";
        try {
            Path base = cacheBase();
            cache += " " + base.resolve(CACHE_FOLDER);
            copy.loadIn(cacheFolder(base));
        } catch (IOException | UnsatisfiedLinkError | RuntimeException e) {
            UnsatisfiedLinkError error = linkError(intro + "the temporary folder " + tempRoot + " (" + origin + ") " + fallback
                    + ", and " + cache + " cannot be used either: " + e + "; set " + TMPDIR_PROPERTY + " to " + advice, cause);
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

    /**
     * Where the cache folder goes: $XDG_CACHE_HOME when absolute, else $HOME/.cache when HOME is
     * absolute, else user.home's .cache when user.home is absolute and exists (a uid with no passwd
     * entry gets "?", and nobody "/nonexistent"). Never a path relative to the working folder.
     */
    static Path cacheBase() throws IOException {
        String xdg = System.getenv("XDG_CACHE_HOME");
        if (isAbsolute(xdg)) return Paths.get(xdg);
        String home = System.getenv("HOME");
        if (isAbsolute(home)) return Paths.get(home, ".cache");
        String userHome = System.getProperty("user.home");
        if (isAbsolute(userHome) && Files.isDirectory(Paths.get(userHome))) return Paths.get(userHome, ".cache");
        throw new IOException("no folder to make it in: XDG_CACHE_HOME " + notAbsolute(xdg) + ", HOME " + notAbsolute(home)
                + ", and user.home " + (isAbsolute(userHome) ? "is " + userHome + ", which does not exist" : notAbsolute(userHome)));
    }

    private static boolean isAbsolute(String path) {
        try {
            return path != null && !path.isEmpty() && Paths.get(path).isAbsolute();
        } catch (RuntimeException unusable) {
            return false;
        }
    }

    private static String notAbsolute(String path) {
        return path == null || path.isEmpty() ? "is not set" : "is not an absolute path (" + path + ")";
    }

    /**
     * The library's own folder in {@code base}, made owner-only where missing. Nothing is made in a
     * folder before it and every folder above it have been checked.
     */
    static Path cacheFolder(Path base) throws IOException {
        Path folder = madeChecked(base.normalize()).resolve(CACHE_FOLDER);
        if (!Files.exists(folder, LinkOption.NOFOLLOW_LINKS)) {
            try {
                Files.createDirectory(folder, ownerOnly(folder));
            } catch (FileAlreadyExistsException raced) {
                // Made by another VM just now; checked like any other.
            }
        }
        privateFolder(folder);
        return folder;
    }

    /** The folder as {@link #checkedFolder} gives it, the missing part made one level at a time. */
    private static Path madeChecked(Path folder) throws IOException {
        Path parent = folder.getParent();
        if (parent == null || Files.exists(folder, LinkOption.NOFOLLOW_LINKS)) return checkedFolder(folder);
        Path made = madeChecked(parent).resolve(folder.getFileName().toString());
        try {
            Files.createDirectory(made, ownerOnly(made));
        } catch (FileAlreadyExistsException raced) {
            // Checked like any other.
        }
        return checkedFolder(made);
    }

    /** A folder that users other than this one and root could change: nothing of ours goes in it. */
    static final class UnsafeFolder extends IOException {
        private static final long serialVersionUID = 1L;

        UnsafeFolder(String message) {
            super(message);
        }

        /** The message alone, as it goes into the loader's own. */
        @Override
        public String toString() {
            return getMessage();
        }
    }

    /**
     * The folder as a real path, once it and every folder above it are found safe from other users:
     * each owned by root or by this user, and writable by no one else, unless it is a sticky folder
     * of root's (like /tmp), in which others cannot rename what is not theirs. What goes in it then
     * goes through this path, so no link on the way is followed again. On Windows, the user's own
     * temporary folder is private as made; any other is checked by its access list.
     */
    static Path checkedFolder(Path folder) throws IOException {
        Path real = folder.toRealPath();
        if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) throw new IOException(real + " is not a directory");
        Set<String> views = real.getFileSystem().supportedFileAttributeViews();
        if (views.contains("unix")) {
            long me = currentUid();
            for (Path at = real; at != null; at = at.getParent()) {
                Map<String, Object> unix = Files.readAttributes(at, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
                int mode = (Integer) unix.get("mode");
                long uid = ((Number) unix.get("uid")).longValue();
                // The owner's name only for the message: a lookup may be slow.
                if (unixProblem(at, mode, uid, me, "") != null) {
                    throw new UnsafeFolder(unixProblem(at, mode, uid, me, Files.getOwner(at, LinkOption.NOFOLLOW_LINKS).getName()));
                }
            }
        } else if (views.contains("acl") && !isUsersTemp(real)) {
            Predicate<UserPrincipal> trusted = trustedOnWindows(real);
            for (Path at = real; at != null; at = at.getParent()) {
                AclFileAttributeView acl = Files.getFileAttributeView(at, AclFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
                String problem = aclProblem(at, acl.getOwner(), acl.getAcl(), at.equals(real), trusted);
                if (problem != null) throw new UnsafeFolder(problem);
            }
        }
        return real;
    }

    /** Why a folder of this mode and owner lets others swap what is in it, or null when it does not. */
    static String unixProblem(Object folder, int mode, long uid, long me, String owner) {
        String permissions = modeText(mode);
        if (uid != 0 && uid != me) {
            return folder + " belongs to " + owner + ", not to " + (me > 0 ? "uid " + me + " or root" : "root") + " (" + permissions + ")";
        }
        boolean rootsSticky = uid == 0 && (mode & 01000) != 0;
        if ((mode & 022) != 0 && !rootsSticky) {
            return folder + " is writable by others (" + permissions + ", owner " + owner + "), and is not a sticky folder of root's";
        }
        return null;
    }

    /** As ls shows it: rwxr-x--- with s, t, S and T for the set-id and sticky bits. */
    static String modeText(int mode) {
        char[] text = "rwxrwxrwx".toCharArray();
        for (int bit = 0; bit < 9; bit++) {
            if ((mode & (0400 >> bit)) == 0) text[bit] = '-';
        }
        char[] special = {'s', 's', 't'};
        for (int i = 0; i < 3; i++) {
            if ((mode & (04000 >> i)) != 0) text[3 * i + 2] = text[3 * i + 2] == 'x' ? special[i] : Character.toUpperCase(special[i]);
        }
        return new String(text);
    }

    /**
     * This process's uid, or -1 when it cannot be told (then only root's folders count as safe).
     * Linux: the owner of /proc/self. UnixSystem elsewhere; it says 0 for a uid without a passwd
     * entry, which only narrows what counts as ours.
     */
    static long currentUid() {
        try {
            return ((Number) Files.getAttribute(Paths.get("/proc/self"), "unix:uid")).longValue();
        } catch (IOException | RuntimeException notLinux) {
            try {
                Class<?> unix = Class.forName("com.sun.security.auth.module.UnixSystem");
                return (Long) unix.getMethod("getUid").invoke(unix.getConstructor().newInstance());
            } catch (ReflectiveOperationException | RuntimeException | LinkageError unknown) {
                return -1;
            }
        }
    }

    /** What lets others add to a folder, and what lets them rename, delete or take over what is in it. */
    private static final Set<AclEntryPermission> ADD = EnumSet.of(AclEntryPermission.WRITE_DATA, AclEntryPermission.APPEND_DATA);
    private static final Set<AclEntryPermission> CHANGE = EnumSet.of(AclEntryPermission.DELETE, AclEntryPermission.DELETE_CHILD,
            AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

    /**
     * Why a Windows folder with this owner and access list lets others swap what is in it, or null:
     * an owner other than the trusted ones, or a right for anyone else to change its entries, and
     * for the folder itself ({@code target}) also to add entries. Entries that only pass on to what
     * is made in the folder do not count; deny entries are not relied on.
     */
    static String aclProblem(Object folder, UserPrincipal owner, List<AclEntry> acl, boolean target,
            Predicate<UserPrincipal> trusted) {
        if (owner == null || !trusted.test(owner)) {
            return folder + " belongs to " + (owner == null ? "no one known" : owner.getName()) + ", not to you, SYSTEM or Administrators";
        }
        for (AclEntry entry : acl) {
            if (entry.type() != AclEntryType.ALLOW || entry.flags().contains(AclEntryFlag.INHERIT_ONLY) || trusted.test(entry.principal())) {
                continue;
            }
            Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
            granted.addAll(entry.permissions());
            Set<AclEntryPermission> risky = EnumSet.copyOf(CHANGE);
            if (target) risky.addAll(ADD);
            granted.retainAll(risky);
            if (!granted.isEmpty()) {
                return folder + " lets " + entry.principal().getName() + " " + granted.toString().toLowerCase(Locale.ROOT)
                        + " (owner " + owner.getName() + ")";
            }
        }
        return null;
    }

    /** The user, SYSTEM, Administrators, and the installer service that owns the system's own folders. */
    private static Predicate<UserPrincipal> trustedOnWindows(Path onFileSystemOf) {
        UserPrincipal me;
        try {
            me = onFileSystemOf.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(System.getProperty("user.name"));
        } catch (IOException | RuntimeException unknown) {
            me = null;
        }
        UserPrincipal user = me;
        return principal -> principal.equals(user) || isWellKnownTrusted(principal.getName());
    }

    /** By the account part of DOMAIN\NAME: the domain's name is translated on some Windows, these are not. */
    static boolean isWellKnownTrusted(String name) {
        String account = name.substring(name.lastIndexOf('\\') + 1);
        return account.equals("SYSTEM") || account.equals("Administrators") || account.equals("TrustedInstaller");
    }

    /** The user's own temporary folder, which Windows makes closed to other users. */
    private static boolean isUsersTemp(Path real) {
        for (String variable : new String[] {"TMP", "TEMP"}) {
            String value = System.getenv(variable);
            try {
                if (isAbsolute(value) && Paths.get(value).toRealPath().equals(real)) return true;
            } catch (IOException | RuntimeException notThere) {
                // Then not this one.
            }
        }
        return false;
    }

    /**
     * The cache folder is loaded from only if it is a real directory of this user's that no one
     * else can write; the folders above it have been checked by {@link #checkedFolder}.
     */
    static void privateFolder(Path folder) throws IOException {
        if (Files.isSymbolicLink(folder)) throw new IOException(folder + " is a symbolic link");
        BasicFileAttributes attributes = Files.readAttributes(folder, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!attributes.isDirectory()) throw new IOException(folder + " is not a directory");
        UserPrincipal owner = Files.getOwner(folder, LinkOption.NOFOLLOW_LINKS);
        Set<String> views = folder.getFileSystem().supportedFileAttributeViews();
        if (views.contains("unix")) {
            Map<String, Object> unix = Files.readAttributes(folder, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
            int mode = (Integer) unix.get("mode");
            long me = currentUid();
            if (((Number) unix.get("uid")).longValue() != me) {
                throw new UnsafeFolder(folder + " belongs to " + owner.getName() + ", not to " + (me == 0 ? "root" : "uid " + me));
            }
            if ((mode & 022) != 0) {
                throw new UnsafeFolder(folder + " is writable by others (" + modeText(mode) + ", owner " + owner.getName() + ")");
            }
        } else if (views.contains("acl")) {
            AclFileAttributeView acl = Files.getFileAttributeView(folder, AclFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
            String problem = aclProblem(folder, owner, acl.getAcl(), true, trustedOnWindows(folder));
            if (problem != null) throw new UnsafeFolder(problem);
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

        /** Loads a copy made in {@code root}, a folder {@link #checkedFolder} has passed. */
        void loadIn(Path root) throws IOException {
            try (Copy copy = extract(url, root)) {
                library = copy.library();
                owner = copy.owner;
                copy.verify();
                System.load(copy.library().toString());
            }
            // After the load, not between copying and loading: nothing may stand between the two.
            startStaleScan(root, owner);
        }
    }

    /** A private copy of the library; closing it deletes what the OS lets go of. */
    static final class Copy implements AutoCloseable {
        private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
        private final Path directory;
        private final Path library;
        /** As made: what the folder and the file must still be when the library is loaded. */
        private BasicFileAttributes directoryMade;
        private BasicFileAttributes libraryMade;
        UserPrincipal owner;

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

        private boolean posix() {
            return directory.getFileSystem().supportedFileAttributeViews().contains("posix");
        }

        /** Right after making the folder: owner-only whatever the umask took away, and remembered. */
        void made() throws IOException {
            if (posix()) Files.setPosixFilePermissions(directory, OWNER_ONLY);
            directoryMade = Files.readAttributes(directory, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            owner = Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS);
        }

        void written() throws IOException {
            libraryMade = Files.readAttributes(library, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            verify();
        }

        /** The folder and the library are still the ones made: the same files, the same owner, the folder owner-only. */
        void verify() throws IOException {
            BasicFileAttributes folder = Files.readAttributes(directory, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            BasicFileAttributes file = Files.readAttributes(library, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            String changed = null;
            if (!folder.isDirectory() || !Objects.equals(folder.fileKey(), directoryMade.fileKey())) {
                changed = "the folder was replaced";
            } else if (!file.isRegularFile() || !Objects.equals(file.fileKey(), libraryMade.fileKey())) {
                changed = "the library was replaced";
            } else if (!owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))
                    || !owner.equals(Files.getOwner(library, LinkOption.NOFOLLOW_LINKS))) {
                changed = "its owner is no longer " + owner.getName();
            } else if (posix() && !OWNER_ONLY.equals(Files.getPosixFilePermissions(directory, LinkOption.NOFOLLOW_LINKS))) {
                changed = "the folder is no longer rwx------";
            }
            if (changed != null) throw new IOException(directory + " is not the folder made for the copy: " + changed);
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
        try {
            copy.made();
            try (InputStream in = resource.openStream()) {
                Files.copy(in, copy.library());
            }
            copy.written();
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

    /**
     * Whether the process that made a copy last written at {@code written} has ended: also when its
     * pid now names a process that started later, under a pid used again (Wine hands out the same
     * few again and again). A VM always starts before it writes its copy.
     */
    static boolean hasEnded(long pid, Instant written) {
        if (hasEnded(pid)) return true;
        Instant started = startOf(pid);
        return started != null && started.isAfter(written);
    }

    /** When the process started, Java 9 and later; null when it cannot be told. */
    static Instant startOf(long pid) {
        try {
            Class<?> handle = Class.forName("java.lang.ProcessHandle");
            Optional<?> process = (Optional<?>) handle.getMethod("of", long.class).invoke(null, pid);
            if (!process.isPresent()) return null;
            Object info = handle.getMethod("info").invoke(process.get());
            Optional<?> start = (Optional<?>) Class.forName("java.lang.ProcessHandle$Info").getMethod("startInstant").invoke(info);
            return start.isPresent() ? (Instant) start.get() : null;
        } catch (ReflectiveOperationException | RuntimeException | LinkageError cannotTell) {
            return null;
        }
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

    /**
     * On a thread of its own: listing a crowded folder alone can take longer than class
     * initialisation may be held up, so that waits for it {@link #SCAN_WAIT_MILLIS} at most. Not a
     * daemon, so that a VM's normal end waits for it, at most {@link #SCAN_NANOS}, rather than cut a
     * removal short.
     */
    private static void startStaleScan(Path root, UserPrincipal owner) {
        try {
            Thread scan = new Thread(() -> removeStale(root, owner), "quendralasvimotek stale copies");
            scan.setPriority(Thread.MIN_PRIORITY);
            scan.setContextClassLoader(null);
            scan.start();
            // Most folders are done by then, before the program goes on to use the folder itself
            // (on Windows an open folder cannot be removed).
            scan.join(SCAN_WAIT_MILLIS);
        } catch (RuntimeException | OutOfMemoryError cannotStart) {
            // No thread allowed or left: cleaning up is a courtesy, the new copy is in place.
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    static void removeStale(Path tempRoot, UserPrincipal owner) {
        removeStale(tempRoot, owner, System.nanoTime() + SCAN_NANOS, SCAN_ENTRIES);
    }

    /**
     * Removes copies whose process has ended (left by Windows, or by a VM that died between copying
     * and deleting). Touches only directories named like ours, owned by our user, and in them only
     * the library file; a directory holding anything else stays. Looks at no more than
     * {@code maxEntries} of them, a random choice among all those named like ours, so that over
     * several starts a crowded folder is gone through all over, not only at the front of its
     * listing; stops at the deadline. What is left waits for a later start.
     */
    static void removeStale(Path tempRoot, UserPrincipal owner, long deadline, int maxEntries) {
        // A quarter of the time is kept for looking at what was chosen, however long the listing.
        long listed = deadline - Math.max(0, deadline - System.nanoTime()) / 4;
        DirectoryStream.Filter<Path> ours = entry -> System.nanoTime() - listed > 0
                || COPY_DIRECTORY.matcher(entry.getFileName().toString()).matches();
        List<Path> chosen = new ArrayList<>();
        Random random = new Random();
        long named = 0;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(tempRoot, ours)) {
            for (Path entry : entries) {
                if (System.nanoTime() - listed > 0) break;
                // Reservoir sampling: each of those named like ours is as likely to be chosen.
                named++;
                if (chosen.size() < maxEntries) {
                    chosen.add(entry);
                } else if (maxEntries > 0) {
                    long at = (long) (random.nextDouble() * named);
                    if (at < maxEntries) chosen.set((int) at, entry);
                }
            }
        } catch (IOException | RuntimeException unreadable) {
            // Cleaning up is a courtesy; the new copy is in place. What was listed is still looked at.
        }
        Collections.shuffle(chosen, random);
        for (Path directory : chosen) {
            if (System.nanoTime() - deadline > 0) return;
            Matcher name = COPY_DIRECTORY.matcher(directory.getFileName().toString());
            try {
                if (name.matches()
                        && Files.isDirectory(directory, LinkOption.NOFOLLOW_LINKS)
                        && owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))
                        && hasEnded(Long.parseLong(name.group(1)),
                                Files.getLastModifiedTime(directory, LinkOption.NOFOLLOW_LINKS).toInstant())) {
                    new Copy(directory, directory.resolve(System.mapLibraryName(LIBRARY))).close();
                }
            } catch (IOException | RuntimeException notOurs) {
                // Not readable by us, or gone already: leave it.
            }
        }
    }
}
