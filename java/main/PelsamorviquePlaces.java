import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * The folders the jar's copy may go into, and why each tried was passed over: the error is
 * composed from that log once, when the search ends.
 */
final class PelsamorviquePlaces {
    /** Where a place is, as named: may fail, as for a name this system cannot have. */
    interface Locate {
        Path path() throws IOException;
    }

    /** The folder the copy goes into, checked (and made) from the place's path. */
    interface Prepare {
        Path folder(Path path) throws IOException;
    }

    /** A folder the copy may go into: what the error calls it, how to find and prepare it. */
    static final class Place {
        final String label;
        /** The setting it comes from, as the error names it, or null. */
        final String origin;
        /** The setting's value as given, for when it names no path. */
        final String given;
        final Locate locate;
        final Prepare prepare;

        private Place(String label, String origin, String given, Locate locate, Prepare prepare) {
            this.label = label;
            this.origin = origin;
            this.given = given;
            this.locate = locate;
            this.prepare = prepare;
        }

        /** The folder named {@code name} by the setting {@code origin}: checked, never made. */
        static Place temporaryFolder(String origin, String name) {
            return new Place("the temporary folder", origin, name, () -> Paths.get(name).toAbsolutePath(),
                    PelsamorviqueFolders::checkedFolder);
        }

        /** The user's cache folder, made where missing. */
        static Place cacheFolder() {
            return new Place("the cache folder", null, null, PelsamorviqueCacheFolder::path, PelsamorviqueCacheFolder::made);
        }

        /** Whether the setting {@code name} names it. */
        boolean isNamedBy(String name) {
            return name.equals(origin);
        }

        String shown(Object path) {
            return label + (path == null ? "" : " " + path) + (origin == null ? "" : " (" + origin + ")");
        }
    }

    private final String intro;
    private final String setting;
    private final List<String> reasons = new ArrayList<>();
    private final List<Throwable> causes = new ArrayList<>();
    /** What kind of folder the setting should name, from why the first place was passed over. */
    private String wanted;

    /** {@code intro} begins the error; {@code setting} is the property that names the first place. */
    PelsamorviquePlaces(String intro, String setting) {
        this.intro = intro;
        this.setting = setting;
    }

    /**
     * Records why {@code place}, found at {@code path} (null if it could not be), was passed over,
     * given the failure {@code cause}.
     */
    void passOver(Place place, Path path, Throwable cause) {
        causes.add(cause);
        if (!reasons.isEmpty()) {
            reasons.add(place.shown(path) + " cannot be used either: " + cause);
            return;
        }
        String message = cause.getMessage();
        if (path == null) {
            reasons.add(place.shown(place.given) + " cannot be used here: " + cause);
            String encoding = System.getProperty("sun.jnu.encoding");
            wanted = beyondEncoding(place.given, encoding)
                    ? "a folder whose path has only letters of " + encoding + ", the file-name encoding (sun.jnu.encoding),"
                            + " or start the VM in a UTF-8 locale (LC_ALL=C.UTF-8, for one)"
                    : "another folder";
        } else if (cause instanceof PelsamorviqueFolders.UnsafeFolder) {
            reasons.add(place.shown(path) + " is not private: " + message);
            wanted = PelsamorviqueFolders.passingFolder(path);
        } else if (cause instanceof PelsamorviqueFolders.UnloadablePath) {
            reasons.add(place.shown(path) + " cannot hold a loadable copy: " + message);
            wanted = "a folder whose path has only letters of " + System.getProperty("sun.jnu.encoding");
        } else if (cause instanceof UnsatisfiedLinkError && PelsamorviqueNoexec.isNoexec((UnsatisfiedLinkError) cause, path)) {
            reasons.add(place.shown(path) + " is mounted noexec, so the copy there cannot be mapped (" + message + ")");
            wanted = "a folder that allows executing";
        } else if (cause instanceof UnsatisfiedLinkError) {
            reasons.add("loading the copy in " + place.shown(path) + " failed: " + message);
            wanted = "another folder";
        } else {
            reasons.add("cannot copy it into " + place.shown(path) + ": " + cause);
            wanted = "another folder";
        }
    }

    /** Whether the file-name encoding lacks letters of {@code name}: then the VM cannot even make it a path. */
    private static boolean beyondEncoding(String name, String encoding) {
        try {
            return name != null && encoding != null && !Charset.forName(encoding).newEncoder().canEncode(name);
        } catch (RuntimeException unknownEncoding) {
            return false;
        }
    }

    /**
     * The error once the search ends: each place passed over and why, then what to set; {@code otherwise} ends it.
     * Where no folder can pass, or none is likely to, the library property leads, as the one thing that works.
     */
    UnsatisfiedLinkError error(String otherwise) {
        String why = noFolderCanPass();
        String advice = why != null
                ? "; " + PelsamorviqueLoader.LIBRARY_ADVICE + ": " + why
                : "; set " + setting + " to " + wanted + otherwise;
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(intro + String.join(", and ", reasons) + advice);
        error.initCause(causes.get(0));
        for (Throwable later : causes.subList(1, causes.size())) error.addSuppressed(later);
        return error;
    }

    /**
     * Why no folder can take a safe copy here: a root that belongs to no user this namespace knows;
     * or a temporary folder open to all without the sticky bit, with no home folder to make the
     * cache folder in. Null when a folder may still do.
     */
    private String noFolderCanPass() {
        for (Throwable cause : causes) {
            if (cause instanceof PelsamorviqueFolders.UnsafeFolder && ((PelsamorviqueFolders.UnsafeFolder) cause).everywhere != null) {
                return ((PelsamorviqueFolders.UnsafeFolder) cause).everywhere;
            }
        }
        Throwable first = causes.get(0);
        String open = first instanceof PelsamorviqueFolders.UnsafeFolder ? ((PelsamorviqueFolders.UnsafeFolder) first).openToAll : null;
        Throwable cache = causes.size() > 1 ? causes.get(1) : null;
        if (open == null || !(cache instanceof IOException) || cache instanceof PelsamorviqueFolders.UnusableFolder) return null;
        return "no folder here can take a private copy, as " + open + " is writable by anyone without the sticky bit and"
                + " there is no home folder to make the cache folder in (or, if you have a folder of your own elsewhere,"
                + " set " + setting + " to " + wanted + ")";
    }
}
