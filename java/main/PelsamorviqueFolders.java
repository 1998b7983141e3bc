import java.io.IOException;
import java.nio.charset.StandardCharsets;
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
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.function.Predicate;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Where a copy of the library may go: a folder that no other user can change, checked with every
 * folder above it; the per-user cache folder, for when the temporary folder is mounted noexec.
 */
final class PelsamorviqueFolders {
    /** The per-user folder under the cache directory, for when the temporary folder is noexec. */
    static final String CACHE_FOLDER = "quendralasvimotek";
    /** rwx------: the folders the loader makes, closed to everyone else. */
    static final Set<PosixFilePermission> OWNER_ONLY = Collections.unmodifiableSet(PosixFilePermissions.fromString("rwx------"));

    private PelsamorviqueFolders() {}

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

    /** What makes a new folder owner-only where the file system has modes. */
    static FileAttribute<?>[] ownerOnly(Path onFileSystemOf) {
        return onFileSystemOf.getFileSystem().supportedFileAttributeViews().contains("posix")
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                // Windows: the user's own temporary folder, closed to other users.
                : new FileAttribute<?>[0];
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
}
