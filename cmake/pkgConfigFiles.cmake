# zelcond.pc and zelcond-static.pc, written at configure time relative to
# where they are installed (${pcfiledir}), so that a prefix installed with
# --prefix, staged with DESTDIR, or moved afterwards (an unpacked tarball, a
# sysroot) still finds itself.  Install dirs given as absolute paths, as
# distributions may pass them, stand as they are.  So does the system
# prefix /usr, whose directories pkg-config recognises only when named as
# they are, and then leaves out of the flags it prints: an -L of the
# system's library directory would change where other libraries are found.
#
# zelcond_pkg_config_files(OUTPUT_DIR) writes both into OUTPUT_DIR.
function(zelcond_pkg_config_files output_dir)
    set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
    else()
        file(RELATIVE_PATH up "/prefix/${pc_dir}" "/prefix")
        string(REGEX REPLACE "/$" "" up "${up}")
        set(pc_prefix "\${pcfiledir}/${up}")
    endif()
    foreach(dir libdir includedir)
        string(TOUPPER ${dir} upper)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${upper}}")
            set(pc_${dir} "${CMAKE_INSTALL_${upper}}")
        else()
            set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${upper}}")
        endif()
    endforeach()
    foreach(name zelcond zelcond-static)
        configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${output_dir}/${name}.pc @ONLY)
    endforeach()
endfunction()
